// The image measures on tiny images whose answers are worked out by hand
// (luma weights 0.2126, 0.7152, 0.0722 on the raw bytes) or, for Lab and
// SSIM, evaluated in double precision on the host from the same formulas.
#include "viewer/capture/image_metrics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::viewer::capture {
namespace {

TEST(RgbToLab, MatchesTheHostEvaluation) {
    struct Case {
        float r, g, b;
        float l, a, bb;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 100.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, 53.24079f, 80.09246f, 67.20320f},
        {0.0f, 1.0f, 0.0f, 87.73472f, -86.18272f, 83.17932f},
        {0.0f, 0.0f, 1.0f, 32.29701f, 79.18752f, -107.86016f},
        {0.5f, 0.5f, 0.5f, 76.06926f, 0.0f, 0.0f},
        {0.2f, 0.4f, 0.6f, 67.41937f, -6.80640f, -22.09767f},
        // Below the cube-root knee every channel takes the linear segment.
        {0.001f, 0.002f, 0.003f, 1.67969f, -0.40342f, -1.55043f},
        // Only L is clamped.
        {2.0f, 2.0f, 2.0f, 100.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << ", " << c.g << ", " << c.b);
        const Lab lab = rgb_to_lab(c.r, c.g, c.b);
        EXPECT_NEAR(lab.l, c.l, 1e-3);
        EXPECT_NEAR(lab.a, c.a, 1e-3);
        EXPECT_NEAR(lab.b, c.bb, 1e-3);
    }
    EXPECT_EQ(rgb_to_lab(1.0f, 1.0f, 1.0f).l, 100.0f);
    const Lab black = rgb_to_lab(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(black.l, 0.0f);
    EXPECT_EQ(black.a, 0.0f);
    EXPECT_EQ(black.b, 0.0f);
}

TEST(Ssim, OneGlobalWindowOverBothSequences) {
    struct Case {
        const char* name;
        std::vector<float> x, y;
        float ssim;
    };
    const Case cases[] = {
        {"identical", {0.1f, 0.7f, 0.3f, 0.9f}, {0.1f, 0.7f, 0.3f, 0.9f}, 1.0f},
        {"reversed", {0.1f, 0.2f, 0.3f, 0.4f}, {0.4f, 0.3f, 0.2f, 0.1f}, -0.9474196f},
        {"similar", {0.1f, 0.5f, 0.9f}, {0.2f, 0.5f, 0.7f}, 0.893814f},
        {"different_constants", {0.2f, 0.2f}, {0.8f, 0.8f}, 0.47066605f},
        // One value: the sums are not divided, so the variances are 0.
        {"single_values", {0.2f}, {0.8f}, 0.47066605f},
        {"lengths_differ", {0.1f, 0.2f}, {0.1f}, 1.0f},
        {"both_empty", {}, {}, 1.0f},
        // (0.0009) x (0.000001 + 0.0001) is below the float epsilon.
        {"vanishing_denominator", {0.0f, 0.0f}, {0.001f, 0.001f}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_ssim(c.x, c.y), c.ssim, 1e-6);
    }
    const std::vector<float> x = {0.25f, 0.5f, 0.125f, 1.0f, 0.0f};
    EXPECT_EQ(compute_ssim(x, x), 1.0f);
}

// Grey pixels have the luma of their value.
std::vector<std::uint8_t> rgba(std::initializer_list<std::array<std::uint8_t, 4>> pixels) {
    std::vector<std::uint8_t> bytes;
    for (const auto& p : pixels) bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
}

TEST(GradientEnergy, MeansTheSquaredForwardDifferences) {
    // 3 x 2: row 0 grey 0, red, grey 102; row 1 grey 255, 0, 0. Pixel (0, 0):
    // gx 0.2126, gy 1; pixel (1, 0): gx (102 - 54.213) / 255 = 0.1874,
    // gy -0.2126; the mean of the two.
    const auto image = rgba({{0, 0, 0, 255}, {255, 0, 0, 255}, {102, 102, 102, 255},
                             {255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}});
    const double expected = (0.2126 * 0.2126 + 1.0 + 0.1874 * 0.1874 + 0.2126 * 0.2126) / 2.0;
    EXPECT_NEAR(gradient_energy(image, 3, 2), expected, 1e-6);
    // The last column and row only serve as neighbours; alpha plays no part.
    const auto column = rgba({{0, 0, 0, 255}, {255, 255, 255, 0}, {9, 9, 9, 9}});
    EXPECT_EQ(gradient_energy(column, 1, 3), 0.0f);
    EXPECT_EQ(gradient_energy(column, 3, 1), 0.0f);
    const auto uniform = rgba({{7, 8, 9, 1}, {7, 8, 9, 2}, {7, 8, 9, 3}, {7, 8, 9, 4}});
    EXPECT_EQ(gradient_energy(uniform, 2, 2), 0.0f);
}

TEST(MeanLumaRegion, AveragesTheRegionClippedToTheImage) {
    // 3 x 2: row 0 grey 0, 51, 102; row 1 grey 153, 204, 255 (luma / 255:
    // 0, 0.2, 0.4, 0.6, 0.8, 1).
    const auto image = rgba({{0, 0, 0, 255}, {51, 51, 51, 255}, {102, 102, 102, 255},
                             {153, 153, 153, 255}, {204, 204, 204, 255}, {255, 255, 255, 255}});
    struct Case {
        std::uint32_t x, y, w, h;
        float mean;
    };
    const Case cases[] = {
        {0, 0, 3, 2, 0.5f},
        {1, 1, 100, 100, 0.9f},        // clipped to the last two pixels
        {0, 0, 1, 2, 0.3f},            // the first column
        {3, 0, 2, 2, 0.0f},            // starts past the right edge
        {0, 2, 3, 1, 0.0f},            // starts past the bottom
        {1, 0, 0, 2, 0.0f},            // no width
        {2, 1, 0xFFFFFFFFu, 1, 1.0f},  // a size that would overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << " " << c.w << " x " << c.h);
        EXPECT_NEAR(mean_luma_region(image, 3, 2, c.x, c.y, c.w, c.h), c.mean, 1e-6);
    }
}

TEST(LumaStd, IsThePopulationDeviationOnAUnitScale) {
    // Luma 0 and 255: mean 127.5, deviation 127.5.
    EXPECT_NEAR(luma_std_rgba8(rgba({{0, 0, 0, 255}, {255, 255, 255, 255}}), 2, 1), 0.5f, 1e-6);
    // Luma 0, 0, 0 and 255 * 0.7152 (pure green): deviation sqrt(3) / 4 of it.
    EXPECT_NEAR(luma_std_rgba8(rgba({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 255, 0, 0}}), 2, 2),
                0.7152 * std::sqrt(3.0) / 4.0, 1e-6);
    EXPECT_EQ(luma_std_rgba8(rgba({{40, 90, 10, 3}, {40, 90, 10, 200}}), 1, 2), 0.0f);
    EXPECT_EQ(luma_std_rgba8({}, 0, 5), 0.0f);
}

TEST(Flatten, EveryPixelTakesTheMeanLumaAndKeepsItsAlpha) {
    // Luma 18.596, 117.65 and 54.213: mean 63.486, so grey 63 (the plain
    // channel mean would be 74).
    const auto image = rgba({{10, 20, 30, 10}, {200, 100, 50, 200}, {255, 0, 0, 77}});
    const auto flat = flatten_rgba8_to_mean_luma(image, 3, 1);
    EXPECT_EQ(flat, rgba({{63, 63, 63, 10}, {63, 63, 63, 200}, {63, 63, 63, 77}}));
    // 0.5 rounds away from zero: luma 0 and 1 (grey 1) give 1.
    EXPECT_EQ(flatten_rgba8_to_mean_luma(rgba({{0, 0, 0, 5}, {1, 1, 1, 6}}), 2, 1),
              rgba({{1, 1, 1, 5}, {1, 1, 1, 6}}));
    EXPECT_TRUE(flatten_rgba8_to_mean_luma(image, 0, 1).empty());
}

}  // namespace
}  // namespace qv::viewer::capture
