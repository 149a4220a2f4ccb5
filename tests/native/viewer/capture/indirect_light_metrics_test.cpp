// The indirect-light measures on small synthetic images whose answers are
// worked out by hand: the probe rectangles and their bounce, the miss
// statistics of a hit texture, the fallback colour difference and the
// luminance and stability of the filtered indirect light.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "viewer/capture/indirect_light_metrics.hpp"

namespace qv::viewer::capture {
namespace {

std::vector<std::uint8_t> grey(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4, v);
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

void set_pixel(std::vector<std::uint8_t>& image, std::uint32_t w, std::uint32_t x, std::uint32_t y, std::uint8_t v) {
    std::uint8_t* p = &image[(std::size_t{y} * w + x) * 4];
    p[0] = p[1] = p[2] = v;
}

TEST(WallBounce, ProbesAreTheReferenceFrameScaledAndTruncated) {
    struct Case {
        std::uint32_t w, h;
        std::array<std::uint32_t, 6> spans;  // rows, red, green: begin, end
    };
    const Case cases[] = {
        {1920, 1080, {360, 560, 750, 930, 950, 1130}},
        // 30, 46.67; 62.5, 77.5; 79.17, 94.17
        {160, 90, {30, 46, 62, 77, 79, 94}},
        {3840, 2160, {720, 1120, 1500, 1860, 1900, 2260}},
        {1, 1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const WallBounceProbes p = wall_bounce_probes(c.w, c.h);
        EXPECT_EQ((std::array<std::uint32_t, 6>{p.rows.begin, p.rows.end, p.red_columns.begin, p.red_columns.end,
                                                p.green_columns.begin, p.green_columns.end}),
                  c.spans)
            << c.w << "x" << c.h;
    }
}

TEST(WallBounce, OnlyPixelsInsideTheRectanglesCount) {
    const std::uint32_t w = 1920, h = 1080;
    const auto off = grey(w, h, 100);
    // Identical images gain nothing.
    auto [red, green] = wall_bounce(off, off, w, h, false);
    EXPECT_EQ(red, 0.0f);
    EXPECT_EQ(green, 0.0f);

    // Brightened just outside every bound: still nothing.
    auto outside = off;
    for (std::uint32_t y : {359u, 560u})
        for (std::uint32_t x = 700; x < 1200; ++x) set_pixel(outside, w, x, y, 255);
    for (std::uint32_t x : {749u, 930u, 949u, 1130u})
        for (std::uint32_t y = 300; y < 600; ++y) set_pixel(outside, w, x, y, 255);
    std::tie(red, green) = wall_bounce(off, outside, w, h, false);
    EXPECT_EQ(red, 0.0f);
    EXPECT_EQ(green, 0.0f);

    // The red rectangle's last row doubled: 1/200 of its pixels, and the
    // green rectangle unchanged.
    auto last_row = off;
    for (std::uint32_t x = 750; x < 930; ++x) set_pixel(last_row, w, x, 559, 200);
    std::tie(red, green) = wall_bounce(off, last_row, w, h, false);
    EXPECT_NEAR(red, 1.0 / 200.0, 1e-6);
    EXPECT_EQ(green, 0.0f);
}

TEST(WallBounce, AnOffMeanOfZeroDividesByOneMillionth) {
    const std::uint32_t w = 192, h = 108;
    const auto off = grey(w, h, 0);
    // Half the pixels of each rectangle white: a mean luminance of 0.5.
    auto on = off;
    const WallBounceProbes p = wall_bounce_probes(w, h);
    for (std::uint32_t y = p.rows.begin; y < p.rows.end; ++y)
        for (const PixelSpan& span : {p.red_columns, p.green_columns})
            for (std::uint32_t x = span.begin; x < span.end; ++x)
                if ((x + y) % 2 == 0) set_pixel(on, w, x, y, 255);
    ASSERT_EQ((p.rows.end - p.rows.begin) * (p.red_columns.end - p.red_columns.begin) % 2, 0u);
    const auto [red, green] = wall_bounce(off, on, w, h, false);
    EXPECT_NEAR(red, 500000.0f, 1.0f);
    EXPECT_NEAR(green, 500000.0f, 1.0f);
}

TEST(WallBounce, TheSrgbFlagDecodesTheBytesFirst) {
    const std::uint32_t w = 192, h = 108;
    const auto off = grey(w, h, 128);
    const auto on = grey(w, h, 188);
    // Linear 0.215861 and 0.502886.
    const auto [plain, plain_green] = wall_bounce(off, on, w, h, false);
    EXPECT_NEAR(plain, 0.46875f, 1e-5f);
    EXPECT_NEAR(plain_green, 0.46875f, 1e-5f);
    const auto [decoded, decoded_green] = wall_bounce(off, on, w, h, true);
    EXPECT_NEAR(decoded, 1.329683f, 1e-4f);
    EXPECT_NEAR(decoded_green, 1.329683f, 1e-4f);
}

TEST(WallBounce, PixelsBeyondAShortImageAreSkipped) {
    const std::uint32_t w = 192, h = 108;
    const auto off = grey(w, h, 100);
    // The on image ends inside the red rectangle's first row (row 36, columns
    // 75 to 92); the pixels it has equal off's, so the means agree.
    std::vector<std::uint8_t> on(off.begin(), off.begin() + (std::size_t{36} * w + 80) * 4 + 2);
    const auto [red, green] = wall_bounce(off, on, w, h, false);
    EXPECT_EQ(red, 0.0f);
    // The green rectangle lies wholly beyond it: a mean of 0.
    EXPECT_EQ(green, -1.0f);
}

std::vector<float> hit_texels(std::initializer_list<std::array<float, 2>> distance_mask) {
    std::vector<float> out;
    for (const auto& [distance, mask] : distance_mask) out.insert(out.end(), {0.5f, 0.5f, distance, mask});
    return out;
}

TEST(SsgiMissMetrics, HitsMissesAndStepLengths) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> hit;
        std::size_t pixels;
        SsgiMarch march;
        float miss_ratio, avg_steps;
    };
    const Case cases[] = {
        {"no hit at all", hit_texels({{0.3f, 0.0f}, {0.7f, 0.49f}, {1.0f, nan}}), 3, {0.1f, 1.0f, 16}, 1.0f, 0.0f},
        // Step max(0.1, 1 / 16): 0.5 / 0.1 and 0.2 / 0.1 steps.
        {"step size longer", hit_texels({{0.5f, 1.0f}, {0.2f, 0.5f}, {9.0f, 0.0f}, {9.0f, 0.2f}}), 4,
         {0.1f, 1.0f, 16}, 0.5f, 3.5f},
        // Step max(0.1, 2 / 4) = 0.5.
        {"radius over steps longer", hit_texels({{1.0f, 1.0f}}), 1, {0.1f, 2.0f, 4}, 0.0f, 2.0f},
        // No steps at all counts as one: 2 / 1.
        {"zero steps", hit_texels({{1.0f, 1.0f}}), 1, {0.1f, 2.0f, 0}, 0.0f, 0.5f},
        {"no step length", hit_texels({{1.0f, 1.0f}}), 1, {0.0f, 0.0f, 8}, 0.0f, 0.0f},
        {"texels the buffer lacks are misses", hit_texels({{0.1f, 1.0f}}), 4, {0.1f, 0.1f, 1}, 0.75f, 1.0f},
        {"empty texture", {}, 0, {0.1f, 1.0f, 16}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const SsgiMissMetrics m = ssgi_miss_metrics(c.hit, c.pixels, c.march);
        EXPECT_FLOAT_EQ(m.miss_ratio, c.miss_ratio) << c.what;
        EXPECT_FLOAT_EQ(m.avg_steps, c.avg_steps) << c.what;
    }
}

TEST(FallbackDeltaE, TheLargestPixelDifferenceInLab) {
    const std::vector<float> image = {0.2f, 0.4f, 0.6f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(max_delta_e_linear(image, image), 0.0f);
    // Black against white is 100; the other pixel is equal.
    std::vector<float> whiter = image;
    whiter[4] = whiter[5] = whiter[6] = 1.0f;
    EXPECT_NEAR(max_delta_e_linear(image, whiter), 100.0f, 0.01f);
    // Read-backs of different lengths are not compared.
    EXPECT_EQ(max_delta_e_linear(image, std::vector<float>(image.begin(), image.begin() + 4)), 0.0f);
    EXPECT_EQ(max_delta_e_linear({}, {}), 0.0f);
    // A NaN pixel does not hide the others.
    std::vector<float> with_nan = whiter;
    with_nan[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NEAR(max_delta_e_linear(image, with_nan), 100.0f, 0.01f);
}

// Little-endian halves, four a pixel.
std::vector<std::uint8_t> half_pixels(std::initializer_list<std::array<std::uint16_t, 4>> pixels) {
    std::vector<std::uint8_t> bytes;
    for (const auto& p : pixels)
        for (const std::uint16_t h : p) {
            bytes.push_back(static_cast<std::uint8_t>(h & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(h >> 8));
        }
    return bytes;
}

TEST(FilteredLuminance, LinearWeightsOfTheHalfFloatChannelsWithoutAlpha) {
    constexpr std::uint16_t kOne = 0x3C00, kTwo = 0x4000, kHalf = 0x3800;
    std::vector<std::uint8_t> bytes = half_pixels({{kOne, 0, 0, kHalf},
                                                    {0, kOne, 0, kOne},
                                                    {0, 0, kOne, 0},
                                                    // Values above 1 are not clamped or scaled.
                                                    {kTwo, kTwo, kTwo, kOne},
                                                    {0, 0, 0, kOne}});
    // A part pixel at the end is passed over.
    bytes.insert(bytes.end(), {0x00, 0x3C, 0x00, 0x3C});
    const std::vector<float> luminance = rgba16f_luminance(bytes);
    ASSERT_EQ(luminance.size(), 5u);
    EXPECT_EQ(luminance[0], 0.2126f);
    EXPECT_EQ(luminance[1], 0.7152f);
    EXPECT_EQ(luminance[2], 0.0722f);
    EXPECT_EQ(luminance[3], 0.2126f * 2.0f + 0.7152f * 2.0f + 0.0722f * 2.0f);
    EXPECT_EQ(luminance[4], 0.0f);
    EXPECT_TRUE(rgba16f_luminance({}).empty());
}

TEST(AccumulationStability, SimilarityOfEqualLengthsElseOne) {
    struct Case {
        const char* name;
        std::vector<float> earlier, later;
        float stability;
    };
    const Case cases[] = {
        {"similar", {0.1f, 0.5f, 0.9f}, {0.2f, 0.5f, 0.7f}, 0.893814f},
        {"reversed", {0.1f, 0.2f, 0.3f, 0.4f}, {0.4f, 0.3f, 0.2f, 0.1f}, -0.9474196f},
        {"later_shorter", {0.1f, 0.2f, 0.3f, 0.4f}, {0.4f, 0.3f}, 1.0f},
        {"later_longer", {0.1f}, {0.9f, 0.1f}, 1.0f},
        {"earlier_empty", {}, {0.9f, 0.1f}, 1.0f},
        {"both_empty", {}, {}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(accumulation_stability(c.earlier, c.later), c.stability, 1e-6);
    }
}

}  // namespace
}  // namespace qv::viewer::capture
