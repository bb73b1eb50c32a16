#pragma once
// How two pictures of one scene differ: per pixel the largest difference of its four
// premultiplied BGRA8 channels, summed up as the largest, the mean, how many pixels lie
// beyond a scene's tolerance and where.
#include <cstdint>
#include <string_view>

#include "render/canvas.h"

namespace nivora {

// What a scene allows between two backends: every pixel within `level` (0..255) of the
// other picture, except at most `share` of all pixels (edges that the backends cover
// differently), and why that much.
struct SceneTolerance {
    std::uint8_t level = 0;
    float share = 0.0f;
    std::string_view reason;
};

struct PictureDifference {
    std::uint8_t largest = 0;  // the largest channel difference of any pixel
    double mean = 0.0;         // mean over all pixels of each pixel's largest difference
    std::uint64_t beyond = 0;  // pixels whose difference exceeds the tolerance's level
    std::uint64_t pixels = 0;  // pixels compared
    std::uint32_t largest_x = 0, largest_y = 0;  // the first pixel with the largest difference
    RectU beyond_box;                            // the pixels beyond the level (empty when none)
    bool same_size = true;                       // false: nothing else was compared
};

// Compares two pictures; `level` decides which pixels count as beyond.
PictureDifference compare_pictures(const PixelBuffer& a, const PixelBuffer& b, std::uint8_t level);

// True when the difference stays within the tolerance.
bool within_tolerance(const PictureDifference& d, const SceneTolerance& t);

// A picture of where two pictures differ, for the eye: black and opaque where they
// agree, each pixel's largest difference as a grey brightened eight times, and red
// where it lies beyond `level`.
PixelBuffer difference_picture(const PixelBuffer& a, const PixelBuffer& b, std::uint8_t level);

}  // namespace nivora
