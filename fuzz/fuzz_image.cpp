// The image readers in use: PNG and JPEG from memory, to straight RGBA or to grey,
// then to premultiplied BGRA for drawing, and the PNG writer of snapshots. The first
// byte chooses grey. Beyond not crashing:
//  - a decoded image holds exactly width × height × channels bytes;
//  - premultiplied colour never exceeds its alpha, grey is opaque;
//  - a premultiplied image written as PNG and read back premultiplies to the same
//    bytes (the writer's un-premultiplying rounds so that nothing drifts).
#include <span>

#include "render/image_codec.h"
#include "render/png.h"
#include "support.h"

// The header reader only, to skip pictures whose stated size would take more memory
// than a fuzzing run has; the program itself decodes only its own embedded pictures.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma clang diagnostic pop

using namespace nivora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool grey = (data[0] & 1) != 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    int w = 0, h = 0, n = 0;
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n) &&
        static_cast<std::int64_t>(w) * h > 4096 * 4096)
        return 0;

    const auto image = decode_image(bytes, grey);
    if (!image) return 0;
    const std::uint32_t channels = grey ? 1 : 4;
    fuzz::check(image->channels == channels, "channels");
    fuzz::check(image->size.width > 0 && image->size.height > 0, "an empty image decoded");
    fuzz::check(image->pixels.size() ==
                    std::size_t{image->size.width} * image->size.height * channels,
                "pixel count");

    const PixelBuffer premultiplied = to_premultiplied_bgra(*image);
    fuzz::check(premultiplied.pitch == image->size.width * 4 &&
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
