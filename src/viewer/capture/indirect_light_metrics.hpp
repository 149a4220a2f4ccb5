// The numbers the indirect-light captures of the box scene take: how much
// light the walls bounce into two probe rectangles beside the image centre,
// how many of the indirect-light rays missed and how far the others went,
// the largest colour change between two fallback-only results and how alike
// two accumulated frames of the filtered indirect light are.
// RGBA8 images are tightly packed, rows top to bottom.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qv::viewer::capture {

// Lower bound inclusive, upper bound exclusive.
struct PixelSpan {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// The probe rectangles, laid out on a 1920 x 1080 frame (rows 360 to 559,
// red columns 750 to 929, green columns 950 to 1129) and scaled to the
// image with truncation, each upper bound kept within the image.
struct WallBounceProbes {
    PixelSpan rows;
    PixelSpan red_columns;
    PixelSpan green_columns;
};
WallBounceProbes wall_bounce_probes(std::uint32_t width, std::uint32_t height) noexcept;

// (on - off) / max(off, 1e-6) of the mean luminance (0.2126 R + 0.7152 G +
// 0.0722 B of the bytes / 255, decoded from sRGB first when `srgb`) of each
// rectangle, red first; an empty rectangle has the mean 0. Pixels an image
// does not hold whole are passed over.
std::pair<float, float> wall_bounce(std::span<const std::uint8_t> off, std::span<const std::uint8_t> on,
                                    std::uint32_t width, std::uint32_t height, bool srgb);

struct SsgiMissMetrics {
    float miss_ratio = 0.0f;
    float avg_steps = 0.0f;
};

// The ray settings a march length is made of.
struct SsgiMarch {
    float step_size = 0.0f;
    float radius = 0.0f;
    std::uint32_t num_steps = 0;
};

// Over `pixels` texels of the hit texture (four floats a texel: hit uv,
// travelled distance, hit mask): a texel hits when its mask is 0.5 or more
// (NaN is a miss) and counts distance / max(step_size, radius /
// max(num_steps, 1)) steps (none when that length is not positive).
// miss_ratio is misses / pixels (0 without pixels), avg_steps the steps per
// hit (0 without hits). Texels the buffer does not hold are misses.
SsgiMissMetrics ssgi_miss_metrics(std::span<const float> hit, std::size_t pixels, const SsgiMarch& march);

// The largest CIE 1976 difference of the linear RGB of two images of four
// floats a pixel, taken pixel by pixel; 0 when their lengths differ or both
// are empty. A NaN difference is passed over.
float max_delta_e_linear(std::span<const float> first, std::span<const float> second);

// The luminance 0.2126 R + 0.7152 G + 0.0722 B (single precision, linear,
// not scaled) of each pixel of a tightly packed RGBA half-float read-back
// (8 bytes a pixel, little-endian halves); a trailing part pixel is passed
// over.
std::vector<float> rgba16f_luminance(std::span<const std::uint8_t> pixels);

// How alike two luminance lists of the filtered indirect light taken one
// accumulated frame apart are: their structural similarity, or 1 when the
// first is empty or the two differ in length (nothing to compare).
float accumulation_stability(std::span<const float> earlier, std::span<const float> later);

}  // namespace qv::viewer::capture
