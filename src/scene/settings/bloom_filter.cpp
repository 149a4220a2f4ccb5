/*
 * Adds a glow to an RGBA8 frame in four steps: copy the frame, extract the bright pixels, blur
 * them along rows and then columns, and add the result to the copied colours. The steps hand data
 * on through the scratch planes, in the order copy, bright, horizontal, vertical, so they cannot
 * be reordered. The scratch can serve many frames of the same size, since each run overwrites what
 * it later reads.
 */
#include "scene/settings/bloom_filter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "foundation/math/luminance.hpp"
#include "scene/settings/pixel_bytes.hpp"

namespace qv::scene::settings {
namespace {

// Also fixes the size of the weight array at 2 * 6 + 1 = 13 entries, so a kernel radius above this
// would write past its end.
constexpr int kMaxBlurRadius = 6;

// Weights 1 / (|k| + 1) for k = -radius ... radius, and their sum.
struct BlurKernel {
    int radius = 1;
    std::array<float, 2 * kMaxBlurRadius + 1> weights{};
    float sum = 0.0f;

    // Radius 2 gives the weights 1/3, 1/2, 1, 1/2, 1/3 and a sum of about 2.667. The radius must
    // lie in 0 to 6; bloom_blur_radius supplies 1 to 6.
    explicit BlurKernel(int r) : radius(r) {
        for (int k = -radius; k <= radius; ++k) {
            const float w = 1.0f / static_cast<float>(std::abs(k) + 1);
            weights[static_cast<std::size_t>(k + radius)] = w;
            sum += w;
        }
    }
};

// One blur pass along a line of `count` RGB texels `stride` texels apart;
// samples beyond either end repeat the end texel.
void blur_line(const BlurKernel& kernel, const float* in, float* out, std::size_t count, std::size_t stride) {
    // Signed arithmetic lets i + k fall below zero before the clamp brings it back to the first
    // texel. A count of 0 makes last -1, and the loop does not run.
    const auto last = static_cast<long long>(count) - 1;
    for (long long i = 0; i <= last; ++i) {
        float r = 0.0f, g = 0.0f, b = 0.0f;
        for (int k = -kernel.radius; k <= kernel.radius; ++k) {
            const long long j = std::clamp(i + k, 0LL, last);
            const float w = kernel.weights[static_cast<std::size_t>(k + kernel.radius)];
            const float* texel = in + static_cast<std::size_t>(j) * stride * 3;
            r += w * texel[0];
            g += w * texel[1];
            b += w * texel[2];
        }
        float* target = out + static_cast<std::size_t>(i) * stride * 3;
        // Dividing by the weight sum keeps a line of equal texels unchanged, ends included,
        // because the clamped samples still carry their full weights.
        target[0] = r / kernel.sum;
        target[1] = g / kernel.sum;
        target[2] = b / kernel.sum;
    }
}

}  // namespace

int bloom_blur_radius(float radius) noexcept {
    const float rounded = std::round(radius);
    // The negated comparison also catches NaN, which becomes 1. Both bounds are settled before the
    // cast, since converting an out-of-range float to int is undefined. A radius of 2.5 rounds to
    // 3.
    if (!(rounded >= 1.0f)) return 1;
    if (rounded >= static_cast<float>(kMaxBlurRadius)) return kMaxBlurRadius;
    return static_cast<int>(rounded);
}

BloomScratch::BloomScratch(std::size_t pixels)
    : copy(pixels * 4), bright(pixels * 3), horizontal(pixels * 3), vertical(pixels * 3) {}

void apply_bloom(const BloomSettings& settings, std::uint32_t width, std::uint32_t height,
                 std::span<std::uint8_t> rgba, BloomScratch& scratch) {
    const std::size_t pixels = std::size_t{width} * height;
    // An empty frame or any size mismatch leaves the pixels untouched and reports nothing to the
    // caller.
    if (pixels == 0 || rgba.size() != pixels * 4 || scratch.copy.size() != rgba.size() ||
        scratch.bright.size() != pixels * 3 || scratch.horizontal.size() != pixels * 3 ||
        scratch.vertical.size() != pixels * 3)
        return;
    std::memcpy(scratch.copy.data(), rgba.data(), rgba.size());
    // Pixels below the knee are skipped without a write, so a reused scratch would otherwise bring
    // back the glow of an earlier frame.
    std::fill(scratch.bright.begin(), scratch.bright.end(), 0.0f);

    // Bright pass with a soft knee: nothing below threshold - knee, all of
    // the pixel above threshold + knee, a quadratic ramp between.
    const float threshold = settings.threshold > 0.0f ? settings.threshold : 0.0f;
    const float softness = clamp01(settings.softness);
    // The floor keeps the ramp's divisor above zero when threshold or softness is 0. With
    // threshold 1.5 and softness 0.5 the knee is 0.75, so the ramp runs from 0.75 to 2.25; a
    // luminance of 1.0 gives a ramp of about 0.167 and a weight of about 0.028.
    const float knee = std::max(threshold * softness, 0.00001f);
    const float lo = threshold - knee;
    const float hi = threshold + knee;
    for (std::size_t p = 0; p < pixels; ++p) {
        const float r = channel_value(scratch.copy[p * 4]);
        const float g = channel_value(scratch.copy[p * 4 + 1]);
        const float b = channel_value(scratch.copy[p * 4 + 2]);
        const float lum = foundation::math::rec709_luminance(r, g, b);
        if (lum < lo) continue;
        float w = 1.0f;
        if (lum < hi) {
            const float ramp = clamp01((lum - threshold + knee) / (2.0f * knee));
            w = ramp * ramp;
            if (!(w > 0.0f)) continue;
        }
        scratch.bright[p * 3] = r * w;
        scratch.bright[p * 3 + 1] = g * w;
        scratch.bright[p * 3 + 2] = b * w;
    }

    const BlurKernel kernel(bloom_blur_radius(settings.radius));
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t row = std::size_t{y} * width * 3;
        blur_line(kernel, scratch.bright.data() + row, scratch.horizontal.data() + row, width, 1);
    }
    // Columns start x texels into the plane and step by the full width. They read the finished row
    // pass, so every row must be done before the first column.
    for (std::uint32_t x = 0; x < width; ++x)
        blur_line(kernel, scratch.horizontal.data() + std::size_t{x} * 3, scratch.vertical.data() + std::size_t{x} * 3,
                  height, width);

    // A soft knee spreads the glow thinner, so it also weights the sum.
    const float strength = settings.strength > 0.0f ? std::min(4.0f, settings.strength) : 0.0f;
    // Softness 0 keeps a fifth of the strength and softness 1 keeps all of it. Strength 0.3 with
    // softness 0.5 gives 0.3 * 0.6 = 0.18.
    const float k = strength * (0.2f + 0.8f * softness);
    for (std::size_t p = 0; p < pixels; ++p)
        for (std::size_t c = 0; c < 3; ++c)
            rgba[p * 4 + c] = channel_byte(channel_value(scratch.copy[p * 4 + c]) + scratch.vertical[p * 3 + c] * k);
}

}  // namespace qv::scene::settings
