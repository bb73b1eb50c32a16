#pragma once
// The firework sounds compiled into the program.
#include "fireworks/sound.h"

namespace nivora {

SoundBank embedded_sound_bank();

}  // namespace nivora
