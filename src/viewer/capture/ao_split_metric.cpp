/*
 * Measures how much the brightest pixels of one picture change in another, and words the result as
 * a pass or fail. The highlights are chosen from the picture without the effect alone, and the
 * same positions are then read in both. Input that cannot be compared yields NaN, which the text
 * reports as a failure.
 */
#include "viewer/capture/ao_split_metric.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "foundation/math/luminance.hpp"

namespace qv::viewer::capture {

// Does no size check: the image must hold at least width x height x 4 bytes, which
// highlight_luminance_delta verifies before calling. The fourth byte of a pixel is ignored, and
// dividing by 255 brings the result to about 0 to 1.
std::vector<float> pixel_luminances(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height) {
    const std::size_t n = std::size_t{width} * height;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = image.data() + i * 4;
        out[i] = foundation::math::rec709_luminance(static_cast<float>(p[0]), static_cast<float>(p[1]),
                                        static_cast<float>(p[2])) /
                 255.0f;
    }
    return out;
}

// One percent, rounded up: 250 pixels give 3 and 50 give 1. The final minimum matters for 0
// pixels, where the floor of 1 would exceed what exists.
std::size_t highlight_pixel_count(std::size_t pixels) noexcept {
    const float share = std::ceil(static_cast<float>(pixels) * 0.01f);
    const std::size_t k = std::max<std::size_t>(static_cast<std::size_t>(share), 1);
    return std::min(k, pixels);
}

float highlight_luminance_delta(std::span<const std::uint8_t> without, std::span<const std::uint8_t> with,
                                std::uint32_t width, std::uint32_t height) {
    // Either picture short of width x height pixels has nothing to compare
    // (and would be read past its end).
    const std::size_t bytes = std::size_t{width} * height * 4;
    if (without.size() < bytes || with.size() < bytes) return std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> la = pixel_luminances(without, width, height);
    const std::vector<float> lb = pixel_luminances(with, width, height);
    // A picture of no area passes the size test with 0 bytes, so it is caught here.
    if (la.empty()) return std::numeric_limits<float>::quiet_NaN();
    std::vector<std::size_t> order(la.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indices are sorted, not luminances, so the positions can be looked up in the other picture.
    // Stability keeps equally bright pixels in image order, which fixes the choice when a tie
    // straddles the cut.
    std::stable_sort(order.begin(), order.end(), [&la](std::size_t a, std::size_t b) { return la[a] > la[b]; });
    const std::size_t k = highlight_pixel_count(la.size());
    float sum_a = 0.0f;
    float sum_b = 0.0f;
    for (std::size_t i = 0; i < k; ++i) {
        sum_a += la[order[i]];
        sum_b += lb[order[i]];
    }
    const float count = static_cast<float>(k);
    // The absolute value makes darkening and brightening count alike: highlight means of 0.9
    // without and 0.8 with give about 0.1.
    return std::fabs(sum_b / count - sum_a / count);
}

std::string specular_preservation_text(float delta) {
    // The verdict is taken from the unrounded delta, not from the four decimals printed.
    const bool pass = delta <= kHighlightTolerance;  // false for not a number
    char digits[64];
    // NaN is written by hand because printf's own spelling of it varies between platforms; the
    // result reads FAIL (delta=NaN).
    if (std::isnan(delta))
        std::snprintf(digits, sizeof digits, "NaN");
    else
        std::snprintf(digits, sizeof digits, "%.4f", static_cast<double>(delta));
    return std::string(pass ? "PASS" : "FAIL") + " (delta=" + digits + ")";
}

}  // namespace qv::viewer::capture
