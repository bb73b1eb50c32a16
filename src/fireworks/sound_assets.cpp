#include "fireworks/sound_assets.h"

namespace nivora {

SoundBank embedded_sound_bank() { return SoundBank{}; }

}  // namespace nivora
