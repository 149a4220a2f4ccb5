/*
 * Measures colour differences between sRGB8 pixels and sums up reflection captures. Bytes are
 * decoded to linear light and converted to Lab, where the difference is a plain Euclidean
 * distance; the miss pass applies it to the pixels whose mask marks a miss. The remaining
 * functions are ratios guarded against a zero divisor, and nothing is kept between calls.
 */
#include "viewer/capture/reflection_metrics.hpp"

#include "viewer/capture/image_metrics.hpp"

#include <cmath>
#include <limits>

namespace qv::viewer::capture {

namespace {

Lab srgb8_to_lab(const std::array<std::uint8_t, 3>& c) noexcept {
    return rgb_to_lab(srgb8_to_linear(c[0]), srgb8_to_linear(c[1]), srgb8_to_linear(c[2]));
}

}  // namespace

// Bytes up to 10 (0.0392) fall on the linear segment, and 11 (0.0431) upwards on the power curve.
float srgb8_to_linear(std::uint8_t byte) noexcept {
    const float c = static_cast<float>(byte) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float srgb8_delta_e(const std::array<std::uint8_t, 3>& a, const std::array<std::uint8_t, 3>& b) noexcept {
    const Lab la = srgb8_to_lab(a), lb = srgb8_to_lab(b);
    const float dl = la.l - lb.l, da = la.a - lb.a, db = la.b - lb.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

MissMetrics miss_metrics(std::span<const float> hit, std::span<const float> filtered,
                         std::span<const std::uint8_t> reflection, std::span<const std::uint8_t> reference,
                         std::size_t pixels) {
    // Starting at infinity lets the first finite channel replace it; if none does, the final
    // isfinite test turns it into 0.
    float minimum = std::numeric_limits<float>::infinity();
    float max_delta = 0.0f;
    for (std::size_t k = 0; k < pixels; ++k) {
        // Indices only grow, so once one pixel lies past the end of `hit` the later ones do too.
        if (k * 4 + 3 >= hit.size()) break;
        // NaN fails the comparison and so counts as a hit.
        if (!(hit[k * 4 + 3] < 0.5f)) continue;
        for (std::size_t c = 0; c < 3 && k * 4 + c < filtered.size(); ++c) {
            const float v = filtered[k * 4 + c];
            if (!std::isnan(v) && v < minimum) minimum = v;
        }
        // Testing the alpha index requires the whole pixel in both images, although only R, G and
        // B are compared.
        if (k * 4 + 3 < reflection.size() && k * 4 + 3 < reference.size()) {
            const float delta = srgb8_delta_e({reflection[k * 4], reflection[k * 4 + 1], reflection[k * 4 + 2]},
                                              {reference[k * 4], reference[k * 4 + 1], reference[k * 4 + 2]});
            if (delta > max_delta) max_delta = delta;
        }
    }
    return {std::isfinite(minimum) ? minimum : 0.0f, max_delta};
}

float hit_rate(std::uint32_t hits, std::uint32_t rays) noexcept {
    return rays == 0 ? 0.0f : static_cast<float>(hits) / static_cast<float>(rays);
}

float average_steps(std::uint32_t steps, std::uint32_t rays) noexcept {
    return rays == 0 ? 0.0f : static_cast<float>(steps) / static_cast<float>(rays);
}

float mean_abs_byte_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    if (a.size() != b.size() || a.empty()) return 0.0f;
    std::uint64_t sum = 0;
    // Subtracting the smaller byte from the larger keeps each term non-negative in the unsigned
    // sum. Bytes 10, 200 against 13, 190 add 3 + 10, a mean of 6.5.
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    // Single precision throughout: large sums round before the division.
    return static_cast<float>(sum) / static_cast<float>(a.size());
}

}  // namespace qv::viewer::capture
