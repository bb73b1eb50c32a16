/*
 * Parses a RIFF/WAVE file held in memory into a PcmSound whose samples view the given bytes.
 * read_wav checks the RIFF header and its declared size, then walks the chunks inside that extent.
 * A first fmt chunk must describe consistent 16-bit PCM, and the first data chunk after it is
 * returned at once. pcm_seconds turns a sound's sample byte count into its length in seconds.
 */
#include "fireworks/wav.h"

#include <cstring>
#include <optional>

namespace nivora {
namespace {

constexpr std::uint16_t kFormatPcm = 1;

// Little-endian read; the caller must make sure four bytes lie inside the input.
std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool tag(const std::uint8_t* p, const char (&name)[5]) {
    return std::memcmp(p, name, 4) == 0;
}

}  // namespace

Result<PcmSound> read_wav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) return fail("wav: shorter than a RIFF header");
    const std::uint8_t* b = bytes.data();
    if (!tag(b, "RIFF") || !tag(b + 8, "WAVE")) return fail("wav: not a RIFF/WAVE file");
    const std::uint32_t riff_size = u32(b + 4);
    // The RIFF size counts the WAVE tag, so it is at least 4. The input has at least 12 bytes
    // here, so subtracting 8 cannot wrap.
    if (riff_size < 4 || riff_size > bytes.size() - 8) return fail("wav: wrong RIFF size");
    // Everything past the RIFF chunk is ignored; chunks must lie inside it.
    const std::size_t end = std::size_t{riff_size} + 8;

    std::optional<PcmSound> format;
    std::uint16_t block_align = 0;
    std::size_t at = 12;
    // Loops while a whole 8-byte chunk header fits before the end. Since end is at least 12, the
    // subtraction stays unsigned-safe while at does not pass end.
    while (end - at >= 8) {
        const std::uint8_t* chunk = b + at;
        const std::uint32_t size = u32(chunk + 4);
        // The body is compared with the room left after the header, so every body lies inside the
        // RIFF extent.
        if (size > end - at - 8) return fail("wav: a chunk runs past the end of the file");
        const std::uint8_t* body = chunk + 8;
        if (tag(chunk, "fmt ")) {
            if (format) return fail("wav: two format chunks");
            if (size < 16) return fail("wav: format chunk too short");
            const std::uint16_t tag_value = u16(body);
            const std::uint16_t channels = u16(body + 2);
            const std::uint32_t rate = u32(body + 4);
            const std::uint32_t byte_rate = u32(body + 8);
            block_align = u16(body + 12);
            const std::uint16_t bits = u16(body + 14);
            if (tag_value != kFormatPcm || bits != 16) return fail("wav: not 16-bit PCM");
            if (channels == 0 || rate == 0) return fail("wav: no channels or no sample rate");
            // For example, stereo at 44100 Hz needs a block_align of 4 and a byte_rate of 176400.
            if (block_align != channels * 2u || byte_rate != rate * std::uint64_t{block_align})
                return fail("wav: inconsistent format chunk");
            format = PcmSound{rate, channels, {}};
        } else if (tag(chunk, "data")) {
            if (!format) return fail("wav: data before the format chunk");
            // block_align is nonzero here, because a format has been accepted with at least one
            // channel. A size of 10 with a block_align of 4 is refused.
            if (size % block_align != 0) return fail("wav: data is not whole sample frames");
            format->samples = bytes.subspan(at + 8, size);
            return *format;
        }
        // Chunks are padded to an even length.
        at += 8 + std::size_t{size} + (size & 1u);
        // A pad byte after an odd-sized chunk can carry at one past end; the walk stops there.
        if (at > end) break;
    }
    return fail("wav: no data chunk");
}

double pcm_seconds(const PcmSound& sound) {
    if (sound.sample_rate == 0 || sound.channels == 0) return 0.0;
    // Frames are bytes ÷ (2 · channels), and a partial frame is dropped. For example, 88200 bytes
    // of stereo at 44100 Hz give 22050 frames, which is 0.5 s.
    return static_cast<double>(sound.samples.size() / (2u * sound.channels)) / sound.sample_rate;
}

}  // namespace nivora
