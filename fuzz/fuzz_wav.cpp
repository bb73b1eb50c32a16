// The WAV reader takes only our own embedded sounds, but it must refuse anything else
// cleanly. Beyond not crashing (AddressSanitizer watches every read), a sound it
// accepts views whole 16-bit frames inside the input, at a real rate, and reading the
// same bytes again gives the same sound.
#include <span>

#include "fireworks/wav.h"
#include "support.h"

using namespace nivora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto sound = read_wav(bytes);
    if (!sound) return 0;
    const auto& s = sound->samples;
    fuzz::check(s.empty() || (s.data() >= data && s.data() + s.size() <= data + size),
                "samples outside the input");
    fuzz::check(sound->channels >= 1, "no channels");
    fuzz::check(sound->sample_rate > 0, "no sample rate");
    fuzz::check(s.size() % (2u * sound->channels) == 0, "a partial frame");
    const auto again = read_wav(bytes);
    fuzz::check(again && again->samples.data() == s.data() && again->samples.size() == s.size() &&
                    again->sample_rate == sound->sample_rate && again->channels == sound->channels,
                "reading twice differs");
    return 0;
}
