#pragma once
// Reading a RIFF/WAVE file held in memory: uncompressed 16-bit PCM only. The sound
// returned views the samples inside the given bytes. Anything malformed — a wrong
// chunk size, truncated data, another format — is refused; no byte outside the input
// is ever read.
#include <cstdint>
#include <span>

#include "base/result.h"
#include "platform/audio.h"

namespace nivora {

Result<PcmSound> read_wav(std::span<const std::uint8_t> bytes);

// Length of a sound in seconds.
double pcm_seconds(const PcmSound& sound);

}  // namespace nivora
