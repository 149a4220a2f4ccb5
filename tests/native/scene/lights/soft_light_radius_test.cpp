// The soft-radius light: setters' clamps, modes and presets, the reach
// questions, and the falloff curves at their defining points.
#include "scene/lights/soft_light_radius.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::scene::lights::soft_light_radius_test {
namespace {

// Setters and presets write into one uniform record, which the range questions and the free
// falloff function then work from. The tests drive the setters with out-of-range and NaN input and
// read the record through a reference, then evaluate the curves on a bare record without a light
// object. Names of modes and presets are checked before anything is written, so a refused name
// leaves the light as it was.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SoftLightRadiusTest, ReachOfTheDefaultLight) {
    SoftLightRadius light;
    EXPECT_EQ(light.effective_range(), 21.0f);
    // The range is inclusive: this point is 21 units from the default light at (0,10,0). A NaN
    // coordinate makes the distance NaN, which compares false and so counts as out of reach.
    EXPECT_TRUE(light.affects_point({0, 10, 21}));  // exactly at the range
    EXPECT_FALSE(light.affects_point({0, 10, 21.5f}));
    EXPECT_FALSE(light.affects_point({kNaN, 10, 0}));
}

TEST(SoftLightRadiusTest, SettersClamp) {
    SoftLightRadius light;
    const SoftLightRadiusUniforms& u = light.uniforms();
    light.set_inner_radius(-3);
    EXPECT_EQ(u.inner_radius, 0.0f);
    light.set_inner_radius(5);
    // The outer radius is held at least 0.1 above the inner one, so 0 becomes 5 + 0.1 = 5.1.
    light.set_outer_radius(0);
    EXPECT_EQ(u.outer_radius, 5.1f);
    light.set_outer_radius(kNaN);
    EXPECT_EQ(u.outer_radius, 5.1f);
    // Only the outer setter enforces that gap. Set the inner radius first and the outer one after
    // it to keep them in order.
    light.set_inner_radius(30);  // the outer radius is left behind
    EXPECT_EQ(u.inner_radius, 30.0f);
    EXPECT_EQ(u.outer_radius, 5.1f);
    light.set_falloff_exponent(0);
    EXPECT_EQ(u.falloff_exponent, 0.1f);
    light.set_edge_softness(kNaN);
    EXPECT_EQ(u.edge_softness, 0.0f);
    light.set_shadow_softness(5);
    EXPECT_EQ(u.shadow_softness, 2.0f);
    light.set_shadow_softness(-1);
    EXPECT_EQ(u.shadow_softness, 0.0f);
    // Shadow softness is limited to 0 to 2, but NaN passes through, unlike in the edge softness
    // setter, which turns it into 0.
    light.set_shadow_softness(kNaN);
    EXPECT_TRUE(std::isnan(u.shadow_softness));
    light.set_intensity(-1);
    EXPECT_EQ(u.light_intensity, -1.0f);

    ASSERT_TRUE(light.set_falloff_mode("exponential").ok());
    EXPECT_EQ(u.falloff_mode, 3u);
    // Mode names are case-sensitive, and the refusal keeps mode 3 from the call before.
    auto capital = light.set_falloff_mode("Linear");
    ASSERT_FALSE(capital.ok());
    EXPECT_EQ(capital.error().message(), "Mode must be one of: 'linear', 'quadratic', 'cubic', 'exponential'");
    EXPECT_EQ(u.falloff_mode, 3u);
}

TEST(SoftLightRadiusTest, PresetsOverwriteTheWholeRecord) {
    struct Case {
        const char* name;
        float y, range;
        std::uint32_t mode;
    };
    for (const Case c : {Case{"spotlight", 15, 15.2f, 3}, Case{"area_light", 8, 28, 1}, Case{"ambient_light", 20, 55, 0},
                         Case{"candle", 2, 8.5f, 2}, Case{"street_lamp", 12, 32, 1}}) {
        SoftLightRadius light;
        // The moved position and the NaN act as markers: if a preset skipped either field, the old
        // value would show up in the checks below.
        light.set_position({5, 5, 5});
        light.set_shadow_softness(kNaN);
        ASSERT_TRUE(light.set_preset(c.name).ok()) << c.name;
        EXPECT_EQ(light.uniforms().light_position, (Vec3{0, c.y, 0})) << c.name;
        EXPECT_EQ(light.effective_range(), c.range) << c.name;
        EXPECT_EQ(light.uniforms().falloff_mode, c.mode) << c.name;
        EXPECT_EQ(light.uniforms().enabled, 1.0f);
        EXPECT_FALSE(std::isnan(light.uniforms().shadow_softness));
    }
    SoftLightRadius light;
    EXPECT_EQ(light.set_preset("lamp").error().message(),
              "Preset must be one of: 'spotlight', 'area_light', 'ambient_light', 'candle', 'street_lamp'");
    EXPECT_EQ(light.effective_range(), 21.0f);
}

TEST(SoftLightRadiusTest, FalloffCurves) {
    SoftLightRadiusUniforms u;  // inner 5, outer 20, exponent 2
    u.edge_softness = 0;
    struct Case {
        SoftFalloffMode mode;
        float at_middle;  // t = 0.5
    };
    // At d = 12.5, t = (12.5 - 5) / (20 - 5) = 0.5. The quadratic curve gives (1 - t)² = 0.25, the
    // cubic 1 - t³ = 0.875 and the exponential exp(-2t) = exp(-1).
    for (const Case c : {Case{SoftFalloffMode::Linear, 0.5f}, Case{SoftFalloffMode::Quadratic, 0.25f},
                         Case{SoftFalloffMode::Cubic, 0.875f}, Case{SoftFalloffMode::Exponential, std::exp(-1.0f)}}) {
        u.falloff_mode = static_cast<std::uint32_t>(c.mode);
        EXPECT_EQ(soft_light_falloff(u, 3), 1.0f);
        EXPECT_NEAR(soft_light_falloff(u, 12.5f), c.at_middle, 1e-6f);
        // The exponential curve would still be about 0.135 at t = 1, so the zero at the outer
        // radius comes from a cutoff, not from the curve.
        EXPECT_EQ(soft_light_falloff(u, 20), 0.0f);
    }
    u.falloff_mode = 1;
    u.edge_softness = 1;
    // The soft band: smoothstep from 21 down to 4, at d = 12.5 exactly one half.
    EXPECT_NEAR(soft_light_falloff(u, 12.5f), 0.25f * 0.5f, 1e-6f);
    // Distance 1 lies inside the inner radius, where the light is strongest, yet the switch still
    // forces 0.
    u.enabled = 0;
    EXPECT_EQ(soft_light_falloff(u, 1), 0.0f);
}

}  // namespace
}  // namespace qv::scene::lights::soft_light_radius_test
