/*
 * Reduces image pairs and float texel buffers to single scores for indirect light. The bounce
 * score scales fixed probe rectangles to the frame, averages luminance inside them for both images
 * and compares the averages, while the ray, colour and stability scores each take one pass over
 * their buffers. The functions share no state, so they can be called in any order. Loops are
 * bounded by the buffer lengths as well as by the requested size, which lets a short read-back
 * lower the sample count instead of being read past its end.
 */
#include "viewer/capture/indirect_light_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/math/luminance.hpp"
#include "foundation/util/half_float.hpp"
#include "viewer/capture/image_metrics.hpp"
#include "viewer/capture/reflection_metrics.hpp"

namespace qv::viewer::capture {

namespace {

// Reads three bytes from `p` without a length check, so the caller must have established that the
// pixel is present. Alpha is ignored.
float luminance(const std::uint8_t* p, bool srgb) noexcept {
    const auto channel = [srgb](std::uint8_t byte) {
        return srgb ? srgb8_to_linear(byte) : static_cast<float>(byte) / 255.0f;
    };
    return foundation::math::rec709_luminance(channel(p[0]), channel(p[1]), channel(p[2]));
}

// `reference` of a 1920-wide (or 1080-high) frame scaled to `size`, truncated.
std::uint32_t scaled(std::uint32_t reference, std::uint32_t size, std::uint32_t reference_size) noexcept {
    // The product is formed in 64 bits so that it cannot wrap before the division. Column 750 at
    // width 1000 gives 750000 / 1920 = 390.
    return static_cast<std::uint32_t>(std::uint64_t{reference} * size / reference_size);
}

// Both bounds can truncate to the same value on tiny images: at width 2, columns 750 and 930 both
// become 0, which leaves an empty span.
PixelSpan scaled_span(std::uint32_t begin, std::uint32_t end, std::uint32_t size, std::uint32_t reference_size) noexcept {
    return {scaled(begin, size, reference_size), std::min(size, scaled(end, size, reference_size))};
}

float mean_luminance(std::span<const std::uint8_t> image, std::uint32_t width, const PixelSpan& rows,
                     const PixelSpan& columns, bool srgb) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::uint32_t y = rows.begin; y < rows.end; ++y)
        for (std::uint32_t x = columns.begin; x < columns.end; ++x) {
            const std::size_t offset = (std::size_t{y} * width + x) * 4;
            // Skipped pixels are not counted either, so the mean covers just the pixels the buffer
            // holds.
            if (offset + 4 > image.size()) continue;
            sum += luminance(image.data() + offset, srgb);
            ++count;
        }
    return count == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(count));
}

float relative_gain(float off, float on) noexcept { return (on - off) / std::max(off, 1e-6f); }

}  // namespace

WallBounceProbes wall_bounce_probes(std::uint32_t width, std::uint32_t height) noexcept {
    return {scaled_span(360, 560, height, 1080), scaled_span(750, 930, width, 1920),
            scaled_span(950, 1130, width, 1920)};
}

std::pair<float, float> wall_bounce(std::span<const std::uint8_t> off, std::span<const std::uint8_t> on,
                                    std::uint32_t width, std::uint32_t height, bool srgb) {
    const WallBounceProbes probes = wall_bounce_probes(width, height);
    const auto gain = [&](const PixelSpan& columns) {
        return relative_gain(mean_luminance(off, width, probes.rows, columns, srgb),
                             mean_luminance(on, width, probes.rows, columns, srgb));
    };
    return {gain(probes.red_columns), gain(probes.green_columns)};
}

SsgiMissMetrics ssgi_miss_metrics(std::span<const float> hit, std::size_t pixels, const SsgiMarch& march) {
    // The longer of the two lengths wins: step_size 0.1 with radius 8 and 32 steps gives 0.25, so
    // a distance of 2 counts as 8 steps. Fractions of a step are kept.
    const float step = std::max(march.step_size, march.radius / static_cast<float>(std::max(march.num_steps, 1u)));
    std::size_t hits = 0;
    double steps = 0.0;
    for (std::size_t i = 0; i < pixels && i * 4 + 4 <= hit.size(); ++i) {
        // The negated comparison sends NaN to the miss side; writing it as `< 0.5f` would count
        // NaN as a hit.
        if (!(hit[i * 4 + 3] >= 0.5f)) continue;
        ++hits;
        if (step > 0.0f) steps += hit[i * 4 + 2] / step;
    }
    SsgiMissMetrics out;
    // The loop stops at `pixels`, so `hits` cannot exceed it and the unsigned subtraction cannot
    // wrap. One hit in 4 pixels gives 0.75.
    if (pixels > 0) out.miss_ratio = static_cast<float>(static_cast<double>(pixels - hits) / static_cast<double>(pixels));
    if (hits > 0) out.avg_steps = static_cast<float>(steps / static_cast<double>(hits));
    return out;
}

float max_delta_e_linear(std::span<const float> first, std::span<const float> second) {
    // The loop indexes `second` by the length of `first`, so equal lengths are a precondition for
    // it.
    if (first.size() != second.size() || first.empty()) return 0.0f;
    float largest = 0.0f;
    for (std::size_t i = 0; i + 4 <= first.size(); i += 4) {
        const Lab a = rgb_to_lab(first[i], first[i + 1], first[i + 2]);
        const Lab b = rgb_to_lab(second[i], second[i + 1], second[i + 2]);
        const float dl = a.l - b.l, da = a.a - b.a, db = a.b - b.b;
        const float d = std::sqrt(dl * dl + da * da + db * db);
        if (d > largest) largest = d;
    }
    return largest;
}

std::vector<float> rgba16f_luminance(std::span<const std::uint8_t> pixels) {
    // Cuts the view to whole pixels before converting: 20 bytes become 16, which is two pixels.
    const std::vector<float> channels = foundation::util::halves_to_floats(pixels.first(pixels.size() / 8 * 8));
    std::vector<float> out;
    out.reserve(channels.size() / 4);
    for (std::size_t i = 0; i + 4 <= channels.size(); i += 4)
        out.push_back(foundation::math::rec709_luminance(channels[i], channels[i + 1], channels[i + 2]));
    return out;
}

float accumulation_stability(std::span<const float> earlier, std::span<const float> later) {
    if (earlier.empty() || earlier.size() != later.size()) return 1.0f;
    return compute_ssim(earlier, later);
}

}  // namespace qv::viewer::capture
