// Depth of field on the host: the qualities' blocks, the dispatch covering
// a frame, the circle of confusion, the fields and the gather's taps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/depth_of_field/dof_sample_sets.hpp"
#include "render/depth_of_field/dof_settings.hpp"

namespace qv::render::depth_of_field {
namespace {

// Checks the host side of depth of field, with no GPU involved. The lens and field tests start
// from the block that initial_dof_uniforms fills for a quality and a frame size, and ask what blur
// or field a depth gets; the dispatch test sets only the screen size. The tap tests need no block:
// a sample count or a quality level goes in and a run of 2D offsets comes out. The tests share no
// state, so their order does not matter.
TEST(DofSettings, QualityNamesGiveRadiusAndSampleCount) {
    const struct {
        const char* name;
        float radius;
        std::uint32_t samples, level;
    } cases[] = {{"low", 8, 8, 0}, {"medium", 12, 16, 1}, {"high", 16, 24, 2}, {"ultra", 20, 32, 3}};
    for (const auto& c : cases) {
        const auto quality = dof_quality_from_name(c.name);
        ASSERT_TRUE(quality.has_value()) << c.name;
        // The two sides differ, so a swapped width and height would show in the inverses: 1 / 200
        // = 0.005 and 1 / 50 = 0.02.
        const DofUniforms u = initial_dof_uniforms(*quality, 200, 50);
        EXPECT_EQ(u.max_blur_radius, c.radius) << c.name;
        EXPECT_EQ(u.sample_count, c.samples) << c.name;
        EXPECT_EQ(u.quality_level, c.level) << c.name;
        EXPECT_EQ(u.screen_size[0], 200.0f);
        EXPECT_EQ(u.screen_size[1], 50.0f);
        EXPECT_EQ(u.inv_screen_size[0], 0.005f);
        EXPECT_EQ(u.inv_screen_size[1], 0.02f);
        EXPECT_EQ(u.aperture, 0.1f);
        EXPECT_EQ(u.focus_distance, 10.0f);
        EXPECT_EQ(u.focal_length, 50.0f);
        EXPECT_EQ(u.sensor_size, 36.0f);
        EXPECT_EQ(u.near_transition_range, 2.0f);
        EXPECT_EQ(u.far_transition_range, 5.0f);
        EXPECT_EQ(u.debug_mode, 0u);
    }
    // Names match in lower case only, and an unknown or empty name gives no value instead of a
    // default quality.
    for (const char* wrong : {"Ultra", "ULTRA", "", "best"}) EXPECT_FALSE(dof_quality_from_name(wrong).has_value());
}

TEST(DofSettings, DispatchCoversTheFrameInGroupsOfEight) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Groups are size / 8 rounded up: 500 / 8 = 62.5 gives 63. Zero, negative and NaN sides give 0
    // groups, and so does 1e12, whose 1.25e11 groups do not fit in 32 bits.
    const struct {
        float w, h;
        std::uint32_t x, y;
    } cases[] = {{1000, 500, 125, 63}, {1, 1, 1, 1}, {8, 16, 1, 2}, {9, 17, 2, 3}, {0, 10, 0, 2},
                 {-8, 8, 0, 1},       {nan, 8, 0, 1}, {8, 1e12f, 1, 0}};
    for (const auto& c : cases) {
        DofUniforms u;
        u.screen_size[0] = c.w;
        u.screen_size[1] = c.h;
        const Dispatch d = dof_dispatch(u);
        EXPECT_EQ(d.x, c.x) << c.w << " x " << c.h;
        EXPECT_EQ(d.y, c.y) << c.w << " x " << c.h;
    }
}

TEST(DofSettings, CircleOfConfusionFollowsTheThinLens) {
    DofUniforms u = initial_dof_uniforms(DofQuality::Low, 64, 64);
    // 0.1 · 50 · |d − 10| / (d · 60) · 36: 1.5 pixels at 20, 0 in focus,
    // 0 where d · 60 < 0.001, clamped to the radius of 8 close up.
    const struct {
        float depth, coc;
    } cases[] = {{10, 0}, {20, 1.5f}, {40, 2.25f}, {5, 3.0f}, {1, 8.0f}, {0, 0}, {1e-5f, 0}};
    // Depth 1 works out at 5 · 9 / 60 · 36 = 27 pixels before the clamp to 8.
    for (const auto& c : cases) EXPECT_NEAR(circle_of_confusion(u, c.depth), c.coc, 1e-5f) << c.depth;
    u.blur_radius_scale = 2.0f;
    u.coc_bias = 0.25f;
    // The scale applies before the bias: 1.5 · 2 + 0.25 = 3.25, while the other order would give
    // 3.5.
    EXPECT_NEAR(circle_of_confusion(u, 20.0f), 3.25f, 1e-5f);
    u.coc_bias = -5.0f;
    // 3 − 5 is negative, and a radius never drops below 0.
    EXPECT_EQ(circle_of_confusion(u, 20.0f), 0.0f);
}

TEST(DofSettings, FieldsAreStrictAtTheTransitionEdges) {
    const DofUniforms u = initial_dof_uniforms(DofQuality::Medium, 8, 8);
    // Focus at 10 with ranges of 2 and 5 puts the edges at 8 and 15, and both edges still count as
    // in focus.
    const struct {
        float depth;
        DofField field;
    } cases[] = {{7.99f, DofField::Near}, {8.0f, DofField::InFocus}, {10.0f, DofField::InFocus},
                 {15.0f, DofField::InFocus}, {15.01f, DofField::Far}};
    for (const auto& c : cases) EXPECT_EQ(dof_field(u, c.depth), c.field) << c.depth;
}

TEST(DofSampleSets, PoissonTapsComeFromTheSetTheirCountNeeds) {
    // Up to 16 taps come from the smaller disc and more from the larger one, capped at its 32
    // points. A count of 0 is an empty run that still points at the smaller disc.
    const struct {
        std::uint32_t count;
        std::size_t taps;
        const Offset* set;
    } cases[] = {{8, 8, kPoissonDisc16.data()},   {16, 16, kPoissonDisc16.data()}, {17, 17, kPoissonDisc32.data()},
                 {24, 24, kPoissonDisc32.data()}, {32, 32, kPoissonDisc32.data()}, {100, 32, kPoissonDisc32.data()},
                 {0, 0, kPoissonDisc16.data()}};
    for (const auto& c : cases) {
        const auto taps = poisson_taps(c.count);
        EXPECT_EQ(taps.size(), c.taps) << c.count;
        // Equal pointers prove that the taps are a view of the shared table from its first point,
        // not a copy.
        EXPECT_EQ(taps.data(), c.set) << c.count;
    }
    // The 24 taps of quality "medium" raised to 24 samples end at the 24th
    // point of the 32-point disc.
    const auto medium = poisson_taps(24);
    EXPECT_EQ(medium.back(), (Offset{0.435581f, -0.250811f}));
}

TEST(DofSampleSets, HexagonRingsGrowWithQuality) {
    // One centre tap plus six for each of level + 1 rings: level 2 gives 1 + 3 · 6 = 19.
    const struct {
        std::uint32_t level;
        std::size_t taps;
    } cases[] = {{0, 7}, {1, 13}, {2, 19}, {3, 25}};
    for (const auto& c : cases) {
        const auto taps = hexagon_taps(c.level);
        ASSERT_EQ(taps.size(), c.taps) << c.level;
        EXPECT_EQ(taps.front(), (Offset{0, 0}));
        // The outer ring lies on the unit hexagon, the first ring at 1 / rings.
        const float rings = float(c.level + 1);
        EXPECT_NEAR(std::hypot(taps[1][0], taps[1][1]), 1.0f / rings, 1e-5f);
        EXPECT_NEAR(std::hypot(taps.back()[0], taps.back()[1]), 1.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace qv::render::depth_of_field
