// The presets of the screen-space, sky and volumetric settings and the sun
// direction from angles.
#include <gtest/gtest.h>

#include <cmath>

#include "render/lighting_settings/screen_space.hpp"
#include "render/lighting_settings/sky.hpp"
#include "render/lighting_settings/volumetric.hpp"

namespace qv::render::lighting_settings {
namespace {

// Radius and intensity come from the arguments and the technique from the preset's name; the
// remaining fields must equal those of a default object.
TEST(SSAOSettings, PresetsNameTheirTechniqueAndKeepTheDefaults) {
    const auto gtao = PySSAOSettings::gtao(1.5f, 0.8f);
    EXPECT_EQ(gtao.technique, "GTAO");
    EXPECT_EQ(gtao.radius, 1.5f);
    EXPECT_EQ(gtao.intensity, 0.8f);
    // The bias is compared with a default object, so changing that default does not break this
    // line; the literals below would have to follow their defaults.
    const PySSAOSettings defaults;
    EXPECT_EQ(gtao.bias, defaults.bias);
    EXPECT_EQ(gtao.sample_count, 16u);
    EXPECT_EQ(gtao.spiral_turns, 7.0f);
    EXPECT_EQ(gtao.blur_radius, 2u);
    EXPECT_EQ(gtao.temporal_alpha, 0.0f);
    EXPECT_EQ(PySSAOSettings::ssao(0.25f, 2.0f).technique, "SSAO");
}

// Azimuth 0 at the horizon looks along +z and azimuth 90 along +x, with elevation lifting the
// vector towards +y.
TEST(SkySettings, SunDirectionFromAnglesIsYUp) {
    EXPECT_EQ(sun_direction_from_angles(0.0f, 0.0f), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    // Azimuth 90 along +x; z is the cosine of the 32-bit value of pi/2.
    const auto east = sun_direction_from_angles(90.0f, 0.0f);
    EXPECT_EQ(east[0], 1.0f);
    EXPECT_EQ(east[1], 0.0f);
    // The conversion stays in 32-bit floats. The float nearest to pi/2 is slightly above it, so
    // the cosine comes out near -4.37e-8 and not 0; converting in double would give another value.
    EXPECT_EQ(east[2], std::cos(90.0f * 0.017453292f));
    EXPECT_NEAR(east[2], -4.371139e-8f, 1e-14f);
    const auto up = sun_direction_from_angles(0.0f, 90.0f);
    EXPECT_NEAR(up[1], 1.0f, 1e-7f);
    // The elevation shortens the horizontal part: cos 30 * sin 45 = 0.8660 * 0.7071 = 0.6124 for
    // x, the same for z, and y is sin 30 = 0.5.
    const auto tilted = sun_direction_from_angles(45.0f, 30.0f);
    EXPECT_NEAR(tilted[0], 0.6124f, 1e-4f);
    EXPECT_NEAR(tilted[1], 0.5f, 1e-6f);
    EXPECT_NEAR(tilted[2], 0.6124f, 1e-4f);
}

TEST(SkySettings, PresetsAndAnglesChangeOnlyTheirFields) {
    const auto preetham = PySkySettings::preetham(3.0f, 0.1f);
    EXPECT_EQ(preetham.model, "preetham");
    EXPECT_EQ(preetham.turbidity, 3.0f);
    EXPECT_EQ(preetham.ground_albedo, 0.1f);
    EXPECT_EQ(preetham.sun_direction, (std::array<float, 3>{0.3f, 0.8f, 0.5f}));
    EXPECT_EQ(preetham.sun_intensity, 20.0f);
    EXPECT_EQ(PySkySettings::hosek_wilkie(3.0f, 0.1f).model, "hosek-wilkie");

    // Works on a copy, then sets the angles in place. Only the sun direction may change; the model
    // and turbidity from the preset must survive.
    PySkySettings sky = preetham;
    sky.with_sun_angles(0.0f, 0.0f);
    EXPECT_EQ(sky.sun_direction, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(sky.model, "preetham");
    EXPECT_EQ(sky.turbidity, 3.0f);
}

// Fog with no preferred direction: the phase function is isotropic and its g is 0. The march is
// set to 32 steps, while max_distance and the ambient colour stay at their defaults.
TEST(VolumetricSettings, UniformFogIsIsotropicUnshadowedAndShorter) {
    const auto fog = PyVolumetricSettings::uniform_fog(0.05f);
    EXPECT_EQ(fog.density, 0.05f);
    EXPECT_EQ(fog.phase_function, "isotropic");
    EXPECT_EQ(fog.height_falloff, 0.0f);
    EXPECT_EQ(fog.phase_g, 0.0f);
    EXPECT_EQ(fog.max_steps, 32u);
    EXPECT_FALSE(fog.use_shadows);
    const PyVolumetricSettings defaults;
    EXPECT_EQ(fog.ambient_color, defaults.ambient_color);
    EXPECT_EQ(fog.max_distance, defaults.max_distance);
}

TEST(VolumetricSettings, GodRaysAreTheDefaultsWithDensityAndG) {
    const auto rays = PyVolumetricSettings::with_god_rays(0.02f, 0.8f);
    // Built from the defaults with the two arguments applied by hand, so the test follows a change
    // of defaults for falloff, steps and shadows.
    PyVolumetricSettings expected;
    expected.density = 0.02f;
    expected.phase_g = 0.8f;
    EXPECT_EQ(rays.density, expected.density);
    EXPECT_EQ(rays.phase_g, expected.phase_g);
    EXPECT_EQ(rays.height_falloff, expected.height_falloff);
    EXPECT_EQ(rays.max_steps, expected.max_steps);
    EXPECT_EQ(rays.use_shadows, expected.use_shadows);
    // The g value shapes the scattering only under a directional phase function, so this preset
    // has to stay on "hg" and not on "isotropic".
    EXPECT_EQ(rays.phase_function, "hg");
}

}  // namespace
}  // namespace qv::render::lighting_settings
