// The reflection captures' numbers on small host buffers: the colour
// difference, what the missed rays show, and the capture's ratios.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "viewer/capture/reflection_metrics.hpp"

namespace qv::viewer::capture {
namespace {

constexpr float kMissNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ReflectionMetrics, ColourDifference) {
    EXPECT_NEAR(srgb8_delta_e({0, 0, 0}, {255, 255, 255}), 100.0f, 0.01f);
    EXPECT_EQ(srgb8_delta_e({12, 200, 77}, {12, 200, 77}), 0.0f);
    EXPECT_EQ(srgb8_delta_e({255, 0, 0}, {0, 0, 255}), srgb8_delta_e({0, 0, 255}, {255, 0, 0}));
    // Pure red against black: L = 116 f(0.2126) - 16 = 53.24, a = 80.09,
    // b = 67.20 (computed from the D65 constants), about 120.0 apart.
    const float y = 0.2126f, x = 0.4124f / 0.95047f, z = 0.0193f / 1.08883f;
    const float l = 116.0f * std::cbrt(y) - 16.0f, a = 500.0f * (std::cbrt(x) - std::cbrt(y)),
                b = 200.0f * (std::cbrt(y) - std::cbrt(z));
    EXPECT_NEAR(l, 53.24f, 0.01f);
    EXPECT_NEAR(srgb8_delta_e({255, 0, 0}, {0, 0, 0}), std::sqrt(l * l + a * a + b * b), 0.05f);
    // A mid grey decodes through the sRGB curve: byte 119 is linear 0.184,
    // L = 50.0.
    EXPECT_NEAR(srgb8_delta_e({119, 119, 119}, {0, 0, 0}), 50.0f, 0.1f);
}

// Pixels given as (hit alpha, filtered rgb, reflection rgb, reference rgb).
struct RayPixel {
    float hit;
    std::array<float, 3> filtered;
    std::array<std::uint8_t, 3> reflection, reference;
};

MissMetrics metrics_of(const std::vector<RayPixel>& pixels, std::size_t reference_pixels) {
    std::vector<float> hit, filtered;
    std::vector<std::uint8_t> reflection, reference;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const RayPixel& p = pixels[i];
        hit.insert(hit.end(), {0.0f, 0.0f, 0.0f, p.hit});
        filtered.insert(filtered.end(), {p.filtered[0], p.filtered[1], p.filtered[2], 1.0f});
        reflection.insert(reflection.end(), {p.reflection[0], p.reflection[1], p.reflection[2], 255});
        if (i < reference_pixels)
            reference.insert(reference.end(), {p.reference[0], p.reference[1], p.reference[2], 255});
    }
    return miss_metrics(hit, filtered, reflection, reference, pixels.size());
}

TEST(ReflectionMetrics, MissMetrics) {
    // Every pixel a hit: zeros, not infinity.
    const MissMetrics all_hit = metrics_of({{1.0f, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {255, 255, 255}},
                                            {0.5f, {0.1f, 0.1f, 0.1f}, {0, 0, 0}, {255, 255, 255}},
                                            {kMissNaN, {0.1f, 0.1f, 0.1f}, {0, 0, 0}, {255, 255, 255}}},
                                           3);
    EXPECT_EQ(all_hit.min_rgb_miss, 0.0f);
    EXPECT_EQ(all_hit.max_delta_e_miss, 0.0f);

    // Misses: a NaN channel gives way to the others; only the missed
    // pixels' differences count.
    const MissMetrics misses = metrics_of({{0.0f, {kMissNaN, 0.25f, 0.5f}, {10, 10, 10}, {10, 10, 10}},
                                           {0.49f, {0.75f, 0.3f, 0.9f}, {0, 0, 0}, {255, 255, 255}},
                                           {1.0f, {0.01f, 0.01f, 0.01f}, {255, 0, 0}, {0, 0, 255}}},
                                          3);
    EXPECT_EQ(misses.min_rgb_miss, 0.25f);
    EXPECT_NEAR(misses.max_delta_e_miss, 100.0f, 0.01f);

    // Identical images: no difference whatever the mask.
    const MissMetrics same = metrics_of({{0.0f, {0.2f, 0.2f, 0.2f}, {40, 90, 200}, {40, 90, 200}}}, 1);
    EXPECT_EQ(same.max_delta_e_miss, 0.0f);

    // A reference shorter than the reflection: the difference only where
    // both have the pixel.
    const MissMetrics short_reference = metrics_of({{0.0f, {0.2f, 0.2f, 0.2f}, {5, 5, 5}, {5, 5, 5}},
                                                    {0.0f, {0.2f, 0.2f, 0.2f}, {0, 0, 0}, {255, 255, 255}}},
                                                   1);
    EXPECT_EQ(short_reference.max_delta_e_miss, 0.0f);
}

TEST(ReflectionMetrics, RatiosAndMeanDifference) {
    EXPECT_EQ(hit_rate(0, 0), 0.0f);
    EXPECT_EQ(average_steps(17, 0), 0.0f);
    EXPECT_EQ(hit_rate(1, 4), 0.25f);
    EXPECT_EQ(average_steps(10, 4), 2.5f);
    const std::vector<std::uint8_t> a = {0, 10, 255, 255}, b = {10, 0, 255, 0}, c = {0, 10, 255};
    EXPECT_EQ(mean_abs_byte_difference(a, a), 0.0f);
    EXPECT_EQ(mean_abs_byte_difference(a, b), (10.0f + 10.0f + 0.0f + 255.0f) / 4.0f);
    EXPECT_EQ(mean_abs_byte_difference(a, c), 0.0f);
    EXPECT_EQ(mean_abs_byte_difference({}, {}), 0.0f);
    // 65 800 bytes apart by 255 but one by 254: the sum 16 778 999 rounds to
    // 16 779 000 in single precision, so the mean is 255 exactly (the
    // double-precision quotient would round to 254.99998).
    const std::vector<std::uint8_t> dark(65800, 0);
    std::vector<std::uint8_t> bright(65800, 255);
    bright[7] = 254;
    EXPECT_EQ(mean_abs_byte_difference(dark, bright), 255.0f);
}

}  // namespace
}  // namespace qv::viewer::capture
