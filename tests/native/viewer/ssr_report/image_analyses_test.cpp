// The reflection captures' image analyses on small synthetic images whose
// answers follow from where the differing pixels are. Luma values used: a
// black pixel 0, a white one 1, grey 128 0.21586052 (sRGB decoded, Rec. 709
// weights), grey 140 0.046 above grey 128.
#include "viewer/ssr_report/image_analyses.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qv::viewer::ssr_report {
namespace {

constexpr float kGrey128Luma = 0.21586052f;

// A width x height RGBA8 image of one grey level.
struct Image {
    std::uint32_t width, height;
    std::vector<std::uint8_t> bytes;

    Image(std::uint32_t w, std::uint32_t h, std::uint8_t grey) : width(w), height(h), bytes(std::size_t{w} * h * 4) {
        for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = bytes[i + 1] = bytes[i + 2] = grey, bytes[i + 3] = 255;
    }
    Image& set(std::uint32_t x, std::uint32_t y, std::uint8_t grey) {
        std::uint8_t* p = &bytes[(std::size_t{y} * width + x) * 4];
        p[0] = p[1] = p[2] = grey;
        return *this;
    }
    Pixels pixels() const { return bytes; }
};

TEST(LinearLuma, DecodesSrgbBeforeWeighting) {
    const std::uint8_t white[4] = {255, 255, 255, 0};
    const std::uint8_t grey[4] = {128, 128, 128, 255};
    const std::uint8_t green[4] = {0, 255, 0, 255};
    const std::uint8_t dark[4] = {10, 0, 0, 255};  // below the knee: 10 / 255 / 12.92
    EXPECT_FLOAT_EQ(linear_luma(white), 1.0f);
    EXPECT_FLOAT_EQ(linear_luma(grey), kGrey128Luma);
    EXPECT_FLOAT_EQ(linear_luma(green), 0.7152f);
    EXPECT_FLOAT_EQ(linear_luma(dark), 0.2126f * (10.0f / 255.0f / 12.92f));
}

// Streaks on a 10 x 10 image: the band is rows 6 to 8 (6.0 and ceil(7.2)).
struct StreakCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> white;  // pixels made white in Q
    std::uint32_t streaks;
};

const StreakCase kStreakCases[] = {
    {"identical", {}, 0},
    {"one_pixel", {{3, 7}}, 0},
    {"two_adjacent", {{3, 7}, {4, 7}}, 1},
    {"two_apart", {{3, 7}, {5, 7}}, 0},
    {"run_to_the_row_end", {{8, 7}, {9, 7}}, 1},
    {"run_from_the_row_start", {{0, 6}, {1, 6}, {2, 6}}, 1},
    {"two_runs_in_a_row", {{0, 8}, {1, 8}, {4, 8}, {5, 8}, {6, 8}}, 2},
    {"runs_do_not_wrap_rows", {{9, 6}, {0, 7}}, 0},
    {"first_and_last_band_rows", {{2, 6}, {3, 6}, {2, 8}, {3, 8}}, 2},
    {"outside_the_band", {{2, 5}, {3, 5}, {2, 9}, {3, 9}}, 0},
};

class EdgeStreaks : public ::testing::TestWithParam<StreakCase> {};

TEST_P(EdgeStreaks, CountRunsOfTwoOrMoreDifferingPixelsInTheBand) {
    const Image p(10, 10, 0);
    Image q(10, 10, 0);
    for (const auto& [x, y] : GetParam().white) q.set(x, y, 255);
    EXPECT_EQ(count_edge_streaks(p.pixels(), q.pixels(), 10, 10), GetParam().streaks);
    EXPECT_EQ(count_edge_streaks(q.pixels(), p.pixels(), 10, 10), GetParam().streaks);
}

INSTANTIATE_TEST_SUITE_P(Rows, EdgeStreaks, ::testing::ValuesIn(kStreakCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeStreakLimits, SmallDifferencesShortBuffersAndOneRow) {
    // Grey 140 against 128 differs by 0.046, within the tolerance.
    Image grey(10, 10, 128);
    Image lighter = grey;
    lighter.set(3, 7, 140).set(4, 7, 140);
    EXPECT_EQ(count_edge_streaks(grey.pixels(), lighter.pixels(), 10, 10), 0u);

    // The shorter buffer ends the row: Q holds row 7 up to pixel 4.
    const Image p(10, 10, 0);
    Image q(10, 10, 0);
    q.set(3, 7, 255).set(4, 7, 255).set(5, 7, 255).set(6, 7, 255);
    const Pixels cut = q.pixels().first((7 * 10 + 5) * 4);
    EXPECT_EQ(count_edge_streaks(p.pixels(), cut, 10, 10), 1u);
    const Pixels shorter = q.pixels().first((7 * 10 + 4) * 4);
    EXPECT_EQ(count_edge_streaks(p.pixels(), shorter, 10, 10), 0u);
    EXPECT_EQ(count_edge_streaks(p.pixels(), {}, 10, 10), 0u);

    // One row high: only row 0 is scanned.
    const Image line(4, 1, 0);
    Image changed(4, 1, 0);
    changed.set(1, 0, 255).set(2, 0, 255);
    EXPECT_EQ(count_edge_streaks(line.pixels(), changed.pixels(), 4, 1), 1u);
}

TEST(Mismatch, MeansTheExcessDifferenceOfTheDifferingPixelsInTheWindow) {
    const Image black(6, 6, 0);
    Image q(6, 6, 0);
    q.set(2, 3, 255).set(4, 4, 128);
    struct Case {
        std::uint32_t x0, x1, y0, y1;
        float mean;
    };
    const Case cases[] = {
        {0, 6, 0, 6, static_cast<float>((0.9999 + (kGrey128Luma - 0.0001)) / 2.0)},
        {2, 3, 3, 4, 0.9999f},                  // the white pixel alone
        {0, 2, 0, 6, 0.0f},                     // columns before both
        {3, 3, 0, 6, 0.0f},                     // no columns
        {0, 6, 4, 4, 0.0f},                     // no rows
        {4, 100, 4, 100, kGrey128Luma - 0.0001f},  // past the image: left out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x0 << ".." << c.x1 << " x " << c.y0 << ".." << c.y1);
        EXPECT_NEAR(accumulate_mismatch(black.pixels(), q.pixels(), 6, c.x0, c.x1, c.y0, c.y1), c.mean, 1e-6);
    }
    EXPECT_EQ(accumulate_mismatch(black.pixels(), black.pixels(), 6, 0, 6, 0, 6), 0.0f);
}

// Undershoot on 100 x 100 images with the default preset: the floor window
// is columns 15 to 84 (spheres at 0.15 and 0.85) and rows 63 to 77
// (round(63) to round(63 + 15)).
TEST(Undershoot, CountsThePixelsTheThicknessOptionBringsCloser) {
    const ssr_scene::SsrScenePreset preset;
    const Image reference(100, 100, 0);
    Image off(100, 100, 0);
    Image on(100, 100, 0);
    off.set(40, 20, 255);
    on.set(40, 20, 128);
    const Undershoot u = compute_undershoot_metric(preset, reference.pixels(), on.pixels(), off.pixels(), 100, 100);
    EXPECT_FLOAT_EQ(u.before, 0.9999f);
    EXPECT_FLOAT_EQ(u.after, kGrey128Luma - 0.0001f);
}

TEST(Undershoot, WithNothingImprovedTheFloorWindowIsMeasured) {
    struct Case {
        const char* name;
        std::uint32_t x, y;  // the pixel the thickness option makes white
        bool spheres;
        float floor_start;
        float after;
    };
    const Case cases[] = {
        {"window_corner", 15, 63, true, 0.63f, 0.9999f},
        {"opposite_corner", 84, 77, true, 0.63f, 0.9999f},
        {"left_of_window", 14, 63, true, 0.63f, 0.0f},
        {"right_of_window", 85, 70, true, 0.63f, 0.0f},
        {"above_window", 50, 62, true, 0.63f, 0.0f},
        {"below_window", 50, 78, true, 0.63f, 0.0f},
        // Without spheres the columns are 10 to 89.
        {"no_spheres_left", 10, 70, false, 0.63f, 0.9999f},
        {"no_spheres_right", 90, 70, false, 0.63f, 0.0f},
        // 62.5 rounds away from zero to 63.
        {"half_row_rounds_up", 50, 62, true, 0.625f, 0.0f},
        {"half_row_first", 50, 63, true, 0.625f, 0.9999f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ssr_scene::SsrScenePreset preset;
        if (!c.spheres) preset.spheres.clear();
        preset.floor.start_y = c.floor_start;
        const Image reference(100, 100, 0);
        Image on(100, 100, 0);
        on.set(c.x, c.y, 255);
        const Undershoot u =
            compute_undershoot_metric(preset, reference.pixels(), on.pixels(), reference.pixels(), 100, 100);
        EXPECT_EQ(u.before, 0.0f);
        EXPECT_NEAR(u.after, c.after, 1e-6);
    }
}

TEST(Undershoot, IdenticalOrShortImagesGiveZero) {
    const ssr_scene::SsrScenePreset preset;
    const Image same(20, 20, 90);
    const Undershoot identical = compute_undershoot_metric(preset, same.pixels(), same.pixels(), same.pixels(), 20, 20);
    EXPECT_EQ(identical.before, 0.0f);
    EXPECT_EQ(identical.after, 0.0f);

    Image off(20, 20, 90);
    off.set(5, 5, 255);
    const Pixels short_on = same.pixels().first(same.bytes.size() - 1);
    const Undershoot cut = compute_undershoot_metric(preset, same.pixels(), short_on, off.pixels(), 20, 20);
    EXPECT_EQ(cut.before, 0.0f);
    EXPECT_EQ(cut.after, 0.0f);
}

// A sphere at the centre of a 100 x 100 image with radius 0.1: r 10, the
// band is rows 51 to 55 (around 53.5, half band 2) and columns 44 to 55,
// all inside its disc.
ssr_scene::SpherePreset centre_sphere() { return {.offset_x = 0.5f, .center_y = 0.5f, .radius = 0.1f, .roughness = 0.5f}; }

TEST(StripeContrast, IsTheMichelsonContrastInsideTheSampledBand) {
    Image image(100, 100, 128);
    image.set(44, 51, 255).set(55, 55, 255);
    // Black pixels just outside the band: above it, right of it, below it.
    image.set(50, 50, 0).set(56, 53, 0).set(50, 56, 0).set(43, 53, 0);
    const ssr_scene::SpherePreset spheres[] = {centre_sphere()};
    const std::vector<float> contrast = analyze_single_image_contrast(spheres, image.pixels(), 100, 100);
    ASSERT_EQ(contrast.size(), 1u);
    EXPECT_FLOAT_EQ(contrast[0], (1.0f - kGrey128Luma) / (1.0f + kGrey128Luma));  // 0.6449256
}

TEST(StripeContrast, TheRowIsMadeNonIncreasing) {
    // Three spheres side by side on 300 x 100: grey with one white pixel,
    // black with one white pixel, then uniform grey.
    Image image(300, 100, 128);
    for (std::uint32_t y = 51; y <= 55; ++y)
        for (std::uint32_t x = 144; x <= 155; ++x) image.set(x, y, 0);
    image.set(50, 53, 255).set(150, 53, 255);
    const ssr_scene::SpherePreset spheres[] = {
        {.offset_x = 50.0f / 300.0f, .center_y = 0.5f, .radius = 0.1f, .roughness = 0.1f},
        {.offset_x = 0.5f, .center_y = 0.5f, .radius = 0.1f, .roughness = 0.5f},
        {.offset_x = 250.0f / 300.0f, .center_y = 0.5f, .radius = 0.1f, .roughness = 0.9f},
    };
    const std::vector<float> contrast = analyze_single_image_contrast(spheres, image.pixels(), 300, 100);
    ASSERT_EQ(contrast.size(), 3u);
    const float grey_and_white = (1.0f - kGrey128Luma) / (1.0f + kGrey128Luma);
    // The second sphere measures 1 but may not exceed the first.
    EXPECT_FLOAT_EQ(contrast[0], grey_and_white);
    EXPECT_FLOAT_EQ(contrast[1], grey_and_white);
    EXPECT_EQ(contrast[2], 0.0f);
}

TEST(StripeContrast, NothingToMeasureGivesZero) {
    Image image(100, 100, 0);
    image.set(99, 50, 255).set(98, 50, 128);
    // Past the right edge (clamped to x = 100) with a radius of one pixel:
    // the columns end at 99 before the disc begins.
    const ssr_scene::SpherePreset outside[] = {{.offset_x = 1.5f, .center_y = 0.5f, .radius = 0.001f}};
    EXPECT_EQ(analyze_single_image_contrast(outside, image.pixels(), 100, 100), std::vector<float>{0.0f});
    // An empty buffer, and a disc of one grey level.
    const ssr_scene::SpherePreset centre[] = {centre_sphere()};
    EXPECT_EQ(analyze_single_image_contrast(centre, {}, 100, 100), std::vector<float>{0.0f});
    EXPECT_EQ(analyze_single_image_contrast(centre, Image(100, 100, 128).pixels(), 100, 100), std::vector<float>{0.0f});
    EXPECT_TRUE(analyze_single_image_contrast({}, image.pixels(), 100, 100).empty());
}

}  // namespace
}  // namespace qv::viewer::ssr_report
