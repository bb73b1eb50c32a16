/*
 * Builds the SoundBank from the WAV files compiled into the program: each declaration names one
 * embedded blob, and embedded_sound_bank wraps them in spans, eleven bangs followed by the
 * crackle.
 */
#include "fireworks/sound_assets.h"

#include "render/embedded_assets.h"

NIVORA_EMBEDDED_DECLARE(sound_bang_00);
NIVORA_EMBEDDED_DECLARE(sound_bang_01);
NIVORA_EMBEDDED_DECLARE(sound_bang_02);
NIVORA_EMBEDDED_DECLARE(sound_bang_03);
NIVORA_EMBEDDED_DECLARE(sound_bang_04);
NIVORA_EMBEDDED_DECLARE(sound_bang_05);
NIVORA_EMBEDDED_DECLARE(sound_bang_06);
NIVORA_EMBEDDED_DECLARE(sound_bang_07);
NIVORA_EMBEDDED_DECLARE(sound_bang_08);
NIVORA_EMBEDDED_DECLARE(sound_bang_09);
NIVORA_EMBEDDED_DECLARE(sound_bang_10);
NIVORA_EMBEDDED_DECLARE(sound_crackle);

namespace nivora {

// The order of the bangs here decides which file each SoundRequest index plays through
// pick_sound's modulo.
SoundBank embedded_sound_bank() {
    return SoundBank{{NIVORA_EMBEDDED_SPAN(sound_bang_00), NIVORA_EMBEDDED_SPAN(sound_bang_01),
                      NIVORA_EMBEDDED_SPAN(sound_bang_02), NIVORA_EMBEDDED_SPAN(sound_bang_03),
                      NIVORA_EMBEDDED_SPAN(sound_bang_04), NIVORA_EMBEDDED_SPAN(sound_bang_05),
                      NIVORA_EMBEDDED_SPAN(sound_bang_06), NIVORA_EMBEDDED_SPAN(sound_bang_07),
                      NIVORA_EMBEDDED_SPAN(sound_bang_08), NIVORA_EMBEDDED_SPAN(sound_bang_09),
                      NIVORA_EMBEDDED_SPAN(sound_bang_10)},
                     NIVORA_EMBEDDED_SPAN(sound_crackle)};
}

}  // namespace nivora
