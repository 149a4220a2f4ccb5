#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "simulation/smoke/render.hpp"
#include "simulation/smoke/render_views.hpp"

namespace qv::simulation::smoke {
namespace {

SmokeVolume smoky_volume() {
    SmokeDomainConfig config;
    config.dims = {4, 4, 4};
    auto volume = SmokeVolume::create(config).value();
    volume.density.assign(64, 1.0f);
    return volume;
}

TEST(SmokeRayBoxTest, RaysParallelToASlabHitInsideItAndMissOnItsFaces) {
    const render::Box box{{0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}};
    const Float3 along_x = render::reciprocal_direction({1.0f, 0.0f, 0.0f});
    const auto parallel = render::ray_box(box, {-1.0f, 1.0f, 2.0f}, along_x);
    EXPECT_TRUE(parallel.hit());
    EXPECT_EQ(parallel.t_near, 1.0f);
    EXPECT_EQ(parallel.t_far, 5.0f);
    // In the face planes y = 0 and y = 4, (0 - 0) · inf is NaN: it gives way
    // to the other slab distance, which is infinite, and the ray misses.
    for (float y : {0.0f, 4.0f}) EXPECT_FALSE(render::ray_box(box, {-1.0f, y, 2.0f}, along_x).hit()) << y;
    const auto outside = render::ray_box(box, {-1.0f, 5.0f, 2.0f}, render::reciprocal_direction({1.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(outside.hit());
    // From inside, the span starts at 0.
    const auto inside = render::ray_box(box, {2.0f, 2.0f, 2.0f}, render::reciprocal_direction({0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(inside.t_near, 0.0f);
    EXPECT_EQ(inside.t_far, 2.0f);
}

TEST(SmokeMarchTest, AStartAtOrBeyondTheFarEndGivesTransparentBlack) {
    const auto volume = smoky_volume();
    SmokeRenderSettings settings;
    settings.jitter_strength = 0.0f;
    const Float3 sun{0.0f, 1.0f, 0.0f};
    EXPECT_EQ(volume.march_ray_rgba({2.0f, 2.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, 7, sun, settings, 3.0f, 3.0f, 0.5f, 1.0f), 0u);
    EXPECT_NE(volume.march_ray_rgba({2.0f, 2.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, 7, sun, settings, 1.0f, 5.0f, 0.5f, 1.0f), 0u);
}

// Density 1 in every cell: along a ray at constant height the medium's
// extinction and source are the same everywhere, so the march must agree
// with the closed forms of transfer through a uniform slab, whatever the
// medium's extinction and colour are: the transmittance of n equal steps is
// that of one step to the n-th power (Beer-Lambert), the same depth in
// twice as many half steps absorbs as much, and the straight (un-
// premultiplied) colour, the source over the extinction, is the same at
// every depth.
TEST(SmokeMarchTest, AUniformMediumAbsorbsByBeerLambertAndKeepsItsColourAtEveryDepth) {
    const auto volume = smoky_volume();
    SmokeRenderSettings s;
    s.jitter_strength = 0.0f;
    s.self_shadow = false;
    const auto march = [&](float step, std::uint32_t steps) {
        s.max_steps = steps;
        return volume.march_ray_rgba({2.0f, 2.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, 0, {0.0f, 1.0f, 0.0f}, s, 1.0f, 5.0f,
                                     step, 1.0f);
    };
    const auto alpha = [](std::uint32_t rgba) { return static_cast<double>(rgba >> 24) / 255.0; };
    const auto channel = [](std::uint32_t rgba, int c) { return static_cast<int>((rgba >> (8 * c)) & 0xFFu); };

    const std::uint32_t one = march(0.25f, 1);
    ASSERT_GT(alpha(one), 0.2);
    ASSERT_LT(alpha(one), 0.8);
    const double step_depth = -std::log(1.0 - alpha(one));
    for (std::uint32_t n : {2u, 4u, 8u}) {
        const std::uint32_t deep = march(0.25f, n);
        // One step's alpha is known to half a byte; n steps carry that (times
        // n T^(n-1) < 1 here) and their own rounding.
        EXPECT_NEAR(alpha(deep), 1.0 - std::exp(-static_cast<double>(n) * step_depth), 1.5 / 255.0) << n;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(channel(deep, c), channel(one, c), 1) << n << " steps, channel " << c;
    }
    // The same depth in 2, 4 and 8 times as many steps: each step integrates
    // its own stretch exactly, so the alpha is the same and so is the colour,
    // up to the rim highlight, the one term that grows with a step's own
    // opacity (two bytes over the whole refinement).
    const std::uint32_t coarse = march(0.5f, 1);
    for (std::uint32_t k : {2u, 4u, 8u}) {
        const std::uint32_t fine = march(0.5f / static_cast<float>(k), k);
        EXPECT_EQ(fine >> 24, coarse >> 24) << k;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(channel(fine, c), channel(coarse, c), 2) << k << " steps, channel " << c;
    }
    EXPECT_GT(channel(one, 0), 0);
}

TEST(SmokeViewTest, ChecksRunInTheirOrder) {
    const auto volume = smoky_volume();
    render::PerspectiveView view;
    view.width = 0;
    view.fovy_deg = 0.0f;
    SmokeRenderSettings bad;
    bad.max_steps = 0;
    EXPECT_EQ(render::render_perspective(volume, view, bad).error().message(), "max_steps and shadow_steps must be >= 1");
    EXPECT_EQ(render::render_perspective(volume, view, {}).error().message(), "width and height must be >= 1");
    view.width = view.height = 2;
    EXPECT_EQ(render::render_perspective(volume, view, {}).error().message(), "fovy_deg must be finite and in (0, 179)");
    view.fovy_deg = 45.0f;
    view.target = {0.0f, 5.0f, 0.0f};
    EXPECT_EQ(render::render_perspective(volume, view, {}).error().message(),
              "up vector must not be parallel to the view direction");
    view.up = {1.0f, 0.0f, 0.0f};
    view.sun_direction = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(render::render_perspective(volume, view, {}).error().message(), "sun_direction must not be zero");
    view.sun_direction = {0.0f, 1.0f, 0.0f};
    const auto image = render::render_perspective(volume, view, {});
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->size(), 16u);
}

}  // namespace
}  // namespace qv::simulation::smoke
