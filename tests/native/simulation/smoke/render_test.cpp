#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "simulation/smoke/render.hpp"
#include "simulation/smoke/render_views.hpp"

namespace qv::smoke {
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

TEST(SmokeMarchTest, OneSampleWithoutShadowMatchesTheFormula) {
    // One primary sample of density 1 at age 0, no soot, heat or glow: the
    // colour is the sun, sky and ground terms of the thin-to-dense base.
    const auto volume = smoky_volume();
    SmokeRenderSettings s;
    s.jitter_strength = 0.0f;
    s.max_steps = 1;
    s.self_shadow = false;
    const std::uint32_t packed =
        volume.march_ray_rgba({2.0f, 2.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, 0, {0.0f, 1.0f, 0.0f}, s, 1.0f, 5.0f, 0.5f, 1.0f);
    const float sigma = 1.0f * 1.0f * (0.5f + 0.5f * 1.0f);  // age 0, density well above the knee
    const float sigma_t = sigma * 2.6f;
    const float ts = std::exp(-sigma_t * 0.5f);
    const float alpha = 1.0f - ts;
    EXPECT_EQ(packed >> 24, static_cast<std::uint32_t>(std::trunc(alpha * 255.0f + 0.5f)));
    EXPECT_GT(packed & 0xFFu, 0u);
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
}  // namespace qv::smoke
