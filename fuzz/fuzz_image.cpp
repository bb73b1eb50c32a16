// The image readers in use: PNG and JPEG from memory, to straight RGBA or to grey,
// then to premultiplied BGRA for drawing, and the PNG writer of snapshots. The first
// byte chooses grey. Beyond not crashing:
//  - a decoded image holds exactly width × height × channels bytes;
//  - premultiplied colour never exceeds its alpha, grey is opaque;
//  - a premultiplied image written as PNG and read back premultiplies to the same
//    bytes (the writer's un-premultiplying rounds so that nothing drifts).
#include <algorithm>
#include <span>

#include "render/image_codec.h"
#include "render/png.h"
#include "support.h"

using namespace nivora;

namespace {

std::uint32_t be16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 8 | p[1];
}
std::uint32_t be32(const std::uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}

// The largest picture the bytes could announce: the PNG header's size, or the biggest
// frame header anywhere in a JPEG. Pictures too big for a fuzzing run's memory are
// skipped; the program itself decodes only its own embedded pictures.
std::uint64_t announced_pixels(std::span<const std::uint8_t> b) {
    if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return std::uint64_t{be32(&b[16])} * be32(&b[20]);
    std::uint64_t most = 0;
    for (std::size_t i = 0; i + 9 <= b.size(); ++i) {
        const std::uint8_t m = b[i + 1];
        if (b[i] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
            most = std::max(most, std::uint64_t{be16(&b[i + 5])} * be16(&b[i + 7]));
    }
    return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool grey = (data[0] & 1) != 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    if (announced_pixels(bytes) > 1024 * 1024) return 0;

    const auto image = decode_image(bytes, grey);
    if (!image) return 0;
    const std::uint32_t channels = grey ? 1 : 4;
    fuzz::check(image->channels == channels, "channels");
    fuzz::check(image->size.width > 0 && image->size.height > 0, "an empty image decoded");
    fuzz::check(
        image->pixels.size() == std::size_t{image->size.width} * image->size.height * channels,
        "pixel count");

    const PixelBuffer premultiplied = to_premultiplied_bgra(*image);
    fuzz::check(
        premultiplied.pitch == image->size.width * 4 &&
            premultiplied.bytes.size() == std::size_t{premultiplied.pitch} * image->size.height,
        "premultiplied buffer shape");
    for (std::size_t i = 0; i < premultiplied.bytes.size(); i += 4) {
        const std::uint8_t a = premultiplied.bytes[i + 3];
        fuzz::check(premultiplied.bytes[i] <= a && premultiplied.bytes[i + 1] <= a &&
                        premultiplied.bytes[i + 2] <= a,
                    "colour above alpha");
        if (grey) fuzz::check(a == 255, "grey is not opaque");
    }

    // The round trip through the snapshot writer, for pictures small enough to be quick.
    if (premultiplied.bytes.size() > 256 * 256 * 4) return 0;
    const auto png = encode_png(premultiplied);
    fuzz::check(png.has_value(), "a decoded picture cannot be written");
    const auto again = decode_image(*png);
    fuzz::check(again.has_value(), "a written picture cannot be read");
    fuzz::check(again->size.width == image->size.width && again->size.height == image->size.height,
                "size changed on the round trip");
    fuzz::check(to_premultiplied_bgra(*again).bytes == premultiplied.bytes,
                "pixels changed on the round trip");
    return 0;
}
