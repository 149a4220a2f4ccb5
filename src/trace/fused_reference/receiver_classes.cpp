/*
 * Sorts the pixels of a reference image by what they hit and decides which of them lie in shadow.
 * classify_receivers first labels each readable pixel and, for surfaces turned enough towards the
 * sun, divides radiance by cosine and reflectance. It then compares these ratios with half of a
 * high percentile of the same image, so the split needs no absolute light level.
 */
#include "trace/fused_reference/receiver_classes.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qv::trace::fused_reference {

namespace {

// Indexed by the class number fused_reference_class returns, so the order matters; entry 0 is the
// miss.
constexpr std::array<std::uint8_t, 4> kReceiverCodes{kReceiverMiss, kReceiverTerrain, kReceiverSplat, kReceiverLidar};

// The key under which signed integers order floats totally: -NaN, -inf,
// ..., -0, +0, ..., +inf, +NaN.
std::int32_t total_order_key(float value) noexcept {
    // For a negative value the shift yields a mask of 0x7FFFFFFF, which flips all bits but the
    // sign and so reverses the order of magnitudes. -0 becomes -1, just below the 0 of +0.
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Pixels beyond the shortest buffer are never read and keep their miss and unclassified defaults.
std::size_t judged_pixels(const hybrid::FusedReferenceOutput& output) noexcept {
    const std::size_t pixels = static_cast<std::size_t>(output.width) * output.height;
    return std::min({pixels, output.depth.size(), output.albedo.size() / 3, output.normal.size() / 3,
                     output.radiance.size() / 3});
}

}  // namespace

float receiver_luminance(float r, float g, float b) noexcept {
    const float red = 0.2126f * r;
    const float green = 0.7152f * g;
    const float blue = 0.0722f * b;
    return red + green + blue;
}

ReceiverClasses classify_receivers(const hybrid::FusedReferenceOutput& output, const std::array<float, 3>& sun,
                                   float min_sun_cosine) {
    const std::size_t pixels = static_cast<std::size_t>(output.width) * output.height;
    const std::size_t readable = judged_pixels(output);
    ReceiverClasses classes;
    classes.receiver_class.assign(pixels, kReceiverMiss);
    classes.shadow.assign(pixels, kShadowUnclassified);

    std::vector<float> ratio(readable, 0.0f);
    std::vector<std::size_t> judged;
    for (std::size_t k = 0; k < readable; ++k) {
        const float* a = &output.albedo[3 * k];
        const std::uint8_t kind = hybrid::render_fused::fused_reference_class(output.depth[k], {a[0], a[1], a[2]});
        classes.receiver_class[k] = kReceiverCodes[kind];
        if (kind == 0) continue;
        const float* n = &output.normal[3 * k];
        const float* r = &output.radiance[3 * k];
        const float cosine = n[0] * sun[0] + n[1] * sun[1] + n[2] * sun[2];
        const float reflectance = receiver_luminance(a[0], a[1], a[2]);
        // The negated tests also drop NaN, and a positive reflectance keeps black surfaces out of
        // the division.
        if (!(cosine > min_sun_cosine) || !(reflectance > 0.0f)) continue;
        ratio[k] = receiver_luminance(r[0], r[1], r[2]) / (cosine * reflectance);
        judged.push_back(k);
    }
    // Must return here, because m - 1 below would wrap for an empty list.
    if (judged.empty()) return classes;

    std::vector<float> sorted;
    sorted.reserve(judged.size());
    for (const std::size_t k : judged) sorted.push_back(ratio[k]);
    // A plain < is no valid ordering once a ratio is NaN, hence the key.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](float x, float y) { return total_order_key(x) < total_order_key(y); });
    const std::uint64_t m = sorted.size();
    // With 20 judged pixels this picks sorted[18]; if that is 0.3, the threshold is 0.15.
    const float threshold = 0.5f * sorted[static_cast<std::size_t>(std::min<std::uint64_t>(m - 1, 9 * m / 10))];
    // The test is strict, so a ratio equal to the threshold counts as lit, as does NaN.
    for (const std::size_t k : judged) classes.shadow[k] = ratio[k] < threshold ? kShadowed : kShadowLit;
    return classes;
}

}  // namespace qv::trace::fused_reference
