// The display settings one set_terrain change leaves: each member within
// its limits, NaNs refused or replaced, and the default target that follows
// a new vertical scale.
#include "viewer/terrain/terrain_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::viewer::terrain {
namespace {

constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinite = std::numeric_limits<float>::infinity();

// A 160 x 160 footprint at the origin, relief 100..130, the default target
// over its middle at half the relief.
TerrainValues ramp_terrain() {
    // The target follows from the other numbers: 0 + 160 / 2 = 80 on x and z, and (130 - 100) / 2
    // = 15 on y at the starting vertical scale of 1. The scale test needs this match, because a
    // target placed elsewhere counts as moved.
    TerrainValues t;
    t.origin = {0.0, 0.0};
    t.span = {160.0, 160.0};
    t.min_h = 100.0f;
    t.max_h = 130.0f;
    t.cam_target = {80.0, 15.0, 80.0};
    t.cam_radius = 240.0f;
    return t;
}

TEST(TerrainSettings, EachMemberIsLimitedOrTakenAsGiven) {
    using Member = std::optional<float> commands::cmd::SetTerrain::*;
    using Value = float TerrainValues::*;
    // Three outcomes are covered: a value outside its range lands on the nearer limit, a NaN
    // intensity or vertical scale takes the lower limit (0 and 0.01), and phi, sun azimuth and
    // water level are stored without wrapping, so 400 degrees stays 400.
    const struct {
        const char* what;
        Member member;
        Value value;
        float given, stored;
    } cases[] = {
        {"theta above", &commands::cmd::SetTerrain::theta, &TerrainValues::cam_theta_deg, 90.0f, 85.0f},
        {"theta below", &commands::cmd::SetTerrain::theta, &TerrainValues::cam_theta_deg, -5.0f, 0.0f},
        {"radius below", &commands::cmd::SetTerrain::radius, &TerrainValues::cam_radius, 10.0f, 100.0f},
        {"radius above", &commands::cmd::SetTerrain::radius, &TerrainValues::cam_radius, 90000.0f, 50000.0f},
        {"fov below", &commands::cmd::SetTerrain::fov, &TerrainValues::cam_fov_deg, 5.0f, 10.0f},
        {"fov above", &commands::cmd::SetTerrain::fov, &TerrainValues::cam_fov_deg, 130.0f, 120.0f},
        {"sun elevation above", &commands::cmd::SetTerrain::sun_elevation, &TerrainValues::sun_elevation_deg, 120.0f, 90.0f},
        {"sun elevation -inf", &commands::cmd::SetTerrain::sun_elevation, &TerrainValues::sun_elevation_deg, -kInfinite, -90.0f},
        {"negative intensity", &commands::cmd::SetTerrain::sun_intensity, &TerrainValues::sun_intensity, -3.0f, 0.0f},
        {"NaN intensity", &commands::cmd::SetTerrain::sun_intensity, &TerrainValues::sun_intensity, kNotANumber, 0.0f},
        {"ambient above", &commands::cmd::SetTerrain::ambient, &TerrainValues::ambient, 1.5f, 1.0f},
        {"shadow below", &commands::cmd::SetTerrain::shadow, &TerrainValues::shadow_intensity, -0.5f, 0.0f},
        {"zscale below", &commands::cmd::SetTerrain::zscale, &TerrainValues::z_scale, 0.001f, 0.01f},
        {"NaN zscale", &commands::cmd::SetTerrain::zscale, &TerrainValues::z_scale, kNotANumber, 0.01f},
        {"phi unlimited", &commands::cmd::SetTerrain::phi, &TerrainValues::cam_phi_deg, 400.0f, 400.0f},
        {"sun azimuth unlimited", &commands::cmd::SetTerrain::sun_azimuth, &TerrainValues::sun_azimuth_deg, -720.0f, -720.0f},
        {"water level unlimited", &commands::cmd::SetTerrain::water_level, &TerrainValues::water_level, -5.0f, -5.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        commands::cmd::SetTerrain change;
        // Each row sets a single member on a fresh ramp, so no row can pass on what an earlier one
        // stored.
        change.*c.member = c.given;
        const auto next = apply_terrain_settings(ramp_terrain(), change);
        ASSERT_TRUE(next);
        EXPECT_EQ((*next).*c.value, c.stored);
    }
}

// Limits do not bring these values into range: NaN passes through those of ambient and shadow,
// intensity and vertical scale have no upper limit to stop infinity, and azimuth and water level
// have none at all. Sun elevation differs: its -infinity became -90 above and was accepted.
TEST(TerrainSettings, WhatNoLimitReplacesMustBeFinite) {
    const struct {
        const char* what;
        // A setter replaces the member pointer here because the colours are arrays while the other
        // members are single floats. One bad channel is enough to refuse a whole colour.
        void (*set)(commands::cmd::SetTerrain&);
    } cases[] = {
        {"NaN ambient", [](commands::cmd::SetTerrain& c) { c.ambient = kNotANumber; }},
        {"NaN shadow", [](commands::cmd::SetTerrain& c) { c.shadow = kNotANumber; }},
        {"infinite intensity", [](commands::cmd::SetTerrain& c) { c.sun_intensity = kInfinite; }},
        {"infinite zscale", [](commands::cmd::SetTerrain& c) { c.zscale = kInfinite; }},
        {"infinite azimuth", [](commands::cmd::SetTerrain& c) { c.sun_azimuth = kInfinite; }},
        {"NaN water level", [](commands::cmd::SetTerrain& c) { c.water_level = kNotANumber; }},
        {"background", [](commands::cmd::SetTerrain& c) { c.background = std::array<float, 3>{0.1f, kInfinite, 0.2f}; }},
        {"water colour", [](commands::cmd::SetTerrain& c) { c.water_color = std::array<float, 3>{kNotANumber, 0.1f, 0.2f}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        commands::cmd::SetTerrain change;
        c.set(change);
        EXPECT_FALSE(apply_terrain_settings(ramp_terrain(), change));
    }
    // A NaN camera number is kept for the camera check, which refuses it.
    commands::cmd::SetTerrain nan_theta;
    nan_theta.theta = kNotANumber;
    const auto kept = apply_terrain_settings(ramp_terrain(), nan_theta);
    ASSERT_TRUE(kept);
    // NaN compares unequal even to itself, so an equality check could not show that it was kept.
    EXPECT_TRUE(std::isnan(kept->cam_theta_deg));
    // Nothing given changes nothing.
    const auto same = apply_terrain_settings(ramp_terrain(), {});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->cam_target, ramp_terrain().cam_target);
    EXPECT_EQ(same->z_scale, 1.0f);
}

// The default height is half of max_h - min_h times the vertical scale. Whether a target is the
// default is judged with the scale from before the change; if it is, only y is recomputed, and x
// and z keep even a small offset.
TEST(TerrainSettings, TheDefaultTargetFollowsANewVerticalScale) {
    const auto scaled = [](TerrainValues t, float zscale, std::optional<std::array<double, 3>> target = {}) {
        commands::cmd::SetTerrain change;
        change.zscale = zscale;
        change.target = target;
        const auto next = apply_terrain_settings(t, change);
        // ASSERT would return without a value, which a lambda returning an array cannot do. The
        // zeros handed back on a refusal equal no expected target, so the row fails as well.
        EXPECT_TRUE(next);
        return next ? next->cam_target : std::array<double, 3>{};
    };
    TerrainValues moved = ramp_terrain();
    moved.cam_target = {70.0, 12.0, 90.0};
    TerrainValues nearly = ramp_terrain();
    nearly.cam_target = {80.005, 15.0, 79.995};
    TerrainValues scaled_twice = ramp_terrain();
    // At scale 2 the default height is 15 x 2 = 30, which this target has. Judged against the
    // unscaled 15 it would look moved and stay at 30; instead the change to 0.5 gives 15 x 0.5 =
    // 7.5.
    scaled_twice.z_scale = 2.0f;
    scaled_twice.cam_target = {80.0, 30.0, 80.0};
    const struct {
        const char* what;
        std::array<double, 3> got, want;
    } cases[] = {
        {"at the default: half the relief times the new scale", scaled(ramp_terrain(), 2.0f), {80.0, 30.0, 80.0}},
        {"within 0.01 of it counts as the default", scaled(nearly, 3.0f), {80.005, 45.0, 79.995}},
        {"the default of the current scale", scaled(scaled_twice, 0.5f), {80.0, 7.5, 80.0}},
        {"a moved target stays", scaled(moved, 2.0f), {70.0, 12.0, 90.0}},
        {"a given target wins", scaled(ramp_terrain(), 2.0f, std::array<double, 3>{1.0, 2.0, 3.0}), {1.0, 2.0, 3.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.want);
    }
}

}  // namespace
}  // namespace qv::viewer::terrain
