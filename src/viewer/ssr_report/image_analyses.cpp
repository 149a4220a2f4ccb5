/*
 * Reduces RGBA8 images to a few numbers for the reflection report. Every measurement reads pixels
 * through linear_luma, whose decoding table is the one piece of state they share. The streak and
 * mismatch measures compare two images over the pixels both hold, while the undershoot metric
 * demands complete images and falls back on accumulate_mismatch when no pixel improved. The
 * contrast measure works on a single image, sphere by sphere, and needs the spheres in order
 * because each result limits the next.
 */
#include "viewer/ssr_report/image_analyses.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "foundation/math/luminance.hpp"

namespace qv::viewer::ssr_report {

namespace {

constexpr float kStreakThreshold = 0.05f;
constexpr float kMismatchFloor = 0.0001f;
// Twice the mismatch floor, so a pixel that passes the undershoot test always adds a positive
// amount to the "before" sum, even where its "after" share is cut to 0.
constexpr float kUndershootMargin = 0.0002f;

// The sRGB decoding of every byte, in single precision as the analyses
// define it.
const std::array<float, 256>& srgb_decode_table() {
    // Built once, on the first call, so that decoding a channel costs a lookup instead of a power.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i) / 255.0f;
            // Byte 10 is 0.0392 and takes the linear branch, giving about 0.00304; byte 11 is
            // 0.0431 and takes the power curve.
            t[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

// A float as an unsigned index: NaN and negatives 0, beyond the range its
// largest value.
std::uint32_t to_u32(float value) {
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here.
    // Both range tests must come before the cast, because converting a float outside the integer's
    // range is undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

// Rounded to the nearest integer, halves away from zero, then as to_u32.
std::uint32_t round_to_u32(float value) { return to_u32(std::round(value)); }

// The number of whole pixels in the buffer.
std::uint64_t whole_pixels(Pixels image) { return image.size() / 4; }

// Does no bounds check: the caller must have compared the pixel index with whole_pixels first.
float luma_at(Pixels image, std::uint64_t pixel) { return linear_luma(image.data() + pixel * 4); }

float luma_difference(Pixels p, Pixels q, std::uint64_t pixel) {
    return std::fabs(luma_at(p, pixel) - luma_at(q, pixel));
}

}  // namespace

float linear_luma(const std::uint8_t* pixel) noexcept {
    const std::array<float, 256>& decode = srgb_decode_table();
    return foundation::math::rec709_luminance(decode[pixel[0]], decode[pixel[1]], decode[pixel[2]]);
}

std::uint32_t count_edge_streaks(Pixels p, Pixels q, std::uint32_t width, std::uint32_t height) {
    if (p.empty() || q.empty() || height == 0) return 0;
    // A height of 1080 gives rows 648 to 778, the upper bound being 777.6 rounded up. Both bounds
    // are capped at the last row, so an image one row high is still measured on row 0.
    const std::uint32_t y_start = std::min(height - 1, to_u32(std::floor(0.6f * static_cast<float>(height))));
    std::uint32_t y_stop = to_u32(std::ceil(0.72f * static_cast<float>(height)));
    if (y_stop < y_start) return 0;
    y_stop = std::min(y_stop, height - 1);

    const std::uint64_t present = std::min(whole_pixels(p), whole_pixels(q));
    std::uint32_t count = 0;
    // Row and column are 64-bit so that the pixel index cannot wrap at 32 bits.
    for (std::uint64_t y = y_start; y <= y_stop; ++y) {
        // Starts afresh on each row, so a run at the right edge never joins one at the left edge
        // of the next row.
        std::uint32_t run = 0;
        for (std::uint64_t x = 0; x < width; ++x) {
            const std::uint64_t pixel = y * width + x;
            if (pixel >= present) break;
            if (luma_difference(p, q, pixel) > kStreakThreshold) {
                ++run;
            } else {
                // The run is counted when it ends, once whatever its length: two pixels over the
                // threshold, one under and one over make one streak, since the last run is too
                // short.
                if (run >= 2) ++count;
                run = 0;
            }
        }
        // A run that reaches the end of the row, or of the shorter buffer, has no following pixel
        // to close it and is counted here.
        if (run >= 2) ++count;
    }
    return count;
}

// Differences of 0.0301, 0 and 0.0101 average to 0.02: the middle pixel enters neither the sum nor
// the divisor. x1 must not exceed width, or the window would run on into the following row. An
// empty window gives 0.
float accumulate_mismatch(Pixels p, Pixels q, std::uint32_t width, std::uint32_t x0, std::uint32_t x1,
                          std::uint32_t y0, std::uint32_t y1) {
    const std::uint64_t present = std::min(whole_pixels(p), whole_pixels(q));
    double sum = 0.0;
    std::uint64_t counted = 0;
    for (std::uint64_t y = y0; y < y1; ++y) {
        // Rows lie in the buffers in order, so the first row past their end
        // ends the window.
        if (y * width + x0 >= present) break;
        for (std::uint64_t x = x0; x < x1; ++x) {
            const std::uint64_t pixel = y * width + x;
            if (pixel >= present) break;
            const float d = luma_difference(p, q, pixel);
            if (d > kMismatchFloor) {
                sum += static_cast<double>(d - kMismatchFloor);
                ++counted;
            }
        }
    }
    return counted == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(counted));
}

Undershoot compute_undershoot_metric(const ssr_scene::SsrScenePreset& preset, Pixels reference,
                                     Pixels thickness_on, Pixels thickness_off, std::uint32_t width,
                                     std::uint32_t height) {
    // This check lets the loop below read without bounds tests, and a non-zero width and height
    // keep height - 1 and the clamp to w - 1 valid in the fallback.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels == 0 || whole_pixels(reference) < pixels || whole_pixels(thickness_on) < pixels ||
        whole_pixels(thickness_off) < pixels)
        return {};

    double before_sum = 0.0;
    double after_sum = 0.0;
    std::uint64_t counted = 0;
    for (std::uint64_t pixel = 0; pixel < pixels; ++pixel) {
        const float reference_luma = luma_at(reference, pixel);
        const float d_off = std::fabs(reference_luma - luma_at(thickness_off, pixel));
        const float d_on = std::fabs(reference_luma - luma_at(thickness_on, pixel));
        // With a reference luma of 0.5, 0.3 with the option off and 0.4 with it on, the
        // differences are 0.2 and 0.1, so the pixel adds 0.1999 to "before" and 0.0999 to "after".
        if (d_on + kUndershootMargin < d_off) {
            before_sum += static_cast<double>(std::max(d_off - kMismatchFloor, 0.0f));
            after_sum += static_cast<double>(std::max(d_on - kMismatchFloor, 0.0f));
            ++counted;
        }
    }

    Undershoot result;
    if (counted > 0) {
        result.before = static_cast<float>(before_sum / static_cast<double>(counted));
        result.after = static_cast<float>(after_sum / static_cast<double>(counted));
    } else {
        // Nothing improved: measure the floor reflection under the sphere row.
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        // The window's horizontal extent, as fractions of the width, for a preset without spheres.
        // Otherwise it runs from the first sphere's offset to the last one's; if the right edge
        // does not end up past the left one, the window is empty and both values are 0.
        float fx0 = 0.1f;
        float fx1 = 0.9f;
        if (!preset.spheres.empty()) {
            fx0 = std::clamp(preset.spheres.front().offset_x, 0.0f, 1.0f);
            fx1 = preset.spheres.back().offset_x;
        }
        // For a height of 1000 and a floor start of 0.6 the window is rows 600 to 749. The end is
        // derived from the start before the start is capped, so a floor start of 1 still leaves
        // the last row to measure.
        std::uint32_t y0 = round_to_u32(std::clamp(preset.floor.start_y, 0.0f, 1.0f) * h);
        std::uint32_t y1 = round_to_u32(static_cast<float>(y0) + 0.15f * h);
        y1 = std::min(y1, height);
        y0 = std::min(y0, height - 1);
        // The left column is capped at w - 1 because it is included, the right one at w because it
        // is not.
        const std::uint32_t x0 = to_u32(std::clamp(fx0 * w, 0.0f, w - 1.0f));
        const std::uint32_t x1 = to_u32(std::clamp(std::clamp(fx1, 0.0f, 1.0f) * w, 0.0f, w));
        result.before = accumulate_mismatch(reference, thickness_off, width, x0, x1, y0, y1);
        result.after = accumulate_mismatch(reference, thickness_on, width, x0, x1, y0, y1);
    }
    result.before = std::max(result.before, 0.0f);
    result.after = std::max(result.after, 0.0f);
    return result;
}

std::vector<float> analyze_single_image_contrast(std::span<const ssr_scene::SpherePreset> spheres, Pixels image,
                                                 std::uint32_t width, std::uint32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const std::uint64_t present = whole_pixels(image);
    std::vector<float> contrasts;
    contrasts.reserve(spheres.size());
    for (const ssr_scene::SpherePreset& sphere : spheres) {
        const float cy = std::clamp(sphere.center_y, 0.0f, 1.0f) * h;
        // At least one pixel, since the distances below are divided by it; fmax also turns a NaN
        // radius into 1.
        const float r = std::fmax(sphere.radius * h, 1.0f);
        const float cx = std::clamp(sphere.offset_x, 0.0f, 1.0f) * w;
        // A band just below the centre, where the floor's stripe reflects.
        const float row = std::fmin(cy + 0.35f * r, h - 1.0f);
        // At least two pixels to each side, so that a tiny sphere still gets rows to sample. For a
        // height of 1000, a centre at 0.5 and a radius of 0.1, the band is centred on row 535 and
        // covers rows 523 to 546.
        const float half_band = std::fmax(0.12f * r, 2.0f);
        const float half_width = 0.6f * r;
        const std::uint32_t y_begin = to_u32(std::fmax(std::floor(row - half_band), 0.0f));
        const std::uint32_t y_end = std::min(to_u32(std::fmin(std::ceil(row + half_band), h - 1.0f)), height);
        const std::uint32_t x_begin = to_u32(std::fmax(std::floor(cx - half_width), 0.0f));
        const std::uint32_t x_end = std::min(to_u32(std::fmin(std::ceil(cx + half_width), w - 1.0f)), width);

        bool taken = false;
        float lowest = std::numeric_limits<float>::infinity();
        float highest = -std::numeric_limits<float>::infinity();
        for (std::uint64_t y = y_begin; y < y_end; ++y) {
            const float dy = (static_cast<float>(y) + 0.5f - cy) / r;
            for (std::uint64_t x = x_begin; x < x_end; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f - cx) / r;
                // Tests the pixel's centre in units of the radius. The band of a large sphere lies
                // well inside the disc; the test matters for small ones, where the two-pixel
                // minimum reaches beyond it.
                if (dx * dx + dy * dy > 1.0f) continue;
                const std::uint64_t pixel = y * width + x;
                if (pixel >= present) continue;
                const float luma = luma_at(image, pixel);
                lowest = std::min(lowest, luma);
                highest = std::max(highest, luma);
                taken = true;
            }
        }
        float contrast = 0.0f;
        // Extremes of 0.2 and 0.6 give 0.4 / 0.8 = 0.5. A black or uniform band keeps 0, and the
        // lower bound on the divisor keeps nearly black bands from being exaggerated.
        if (taken && highest > 0.0f && lowest < highest)
            contrast = std::max((highest - lowest) / std::fmax(highest + lowest, 0.0001f), 0.0f);
        contrasts.push_back(contrast);
    }
    // A running minimum: 0.8, 0.5, 0.6, 0.3 becomes 0.8, 0.5, 0.5, 0.3. A sphere that measured 0
    // therefore brings all later ones to 0.
    for (std::size_t i = 1; i < contrasts.size(); ++i) contrasts[i] = std::min(contrasts[i], contrasts[i - 1]);
    return contrasts;
}

}  // namespace qv::viewer::ssr_report
