// The volumetrics settings as the scene stores them: each number clamped
// into its range at both ends, everything else as given.
#include "viewer/terrain/volumetrics/volumetrics_settings.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace qv::viewer::terrain::volumetrics {
namespace {

// Works in three passes: below each range, above it and inside it. Both ends are tested because
// the floors and ceilings differ from field to field.
TEST(VolumetricsSettings, NumbersAreClampedIntoTheirRanges) {
    commands::ViewerVolumetricsConfig low;
    low.density = -1.0f;
    low.scattering = -1.0f;
    low.absorption = -1.0f;
    low.height_falloff = -1.0f;
    low.shaft_intensity = -1.0f;
    low.steps = 0;
    // The five floats rise from -1 to 0, but steps rises from 0 to 8, so a stored config has at
    // least eight steps.
    const commands::ViewerVolumetricsConfig a = stored_volumetrics(low);
    EXPECT_EQ(std::tuple(a.density, a.scattering, a.absorption, a.height_falloff, a.shaft_intensity, a.steps),
              std::tuple(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8u));

    // The ceilings differ: density 2 becomes 0.5, height falloff 9 becomes 4, shaft intensity 99
    // becomes 10 and steps 100000 becomes 128.
    commands::ViewerVolumetricsConfig high;
    high.enabled = true;
    high.mode = "height";
    high.density = 2.0f;
    high.scattering = 2.0f;
    high.absorption = 2.0f;
    high.height_falloff = 9.0f;
    high.shaft_intensity = 99.0f;
    high.steps = 100000;
    high.light_shafts = true;
    high.half_res = true;
    high.density_volumes.resize(6);
    // Three unequal values show that the resolution comes back neither clamped nor reordered.
    high.density_volumes[0].resolution = {1, 2, 300};
    const commands::ViewerVolumetricsConfig b = stored_volumetrics(high);
    EXPECT_EQ(std::tuple(b.density, b.scattering, b.absorption, b.height_falloff, b.shaft_intensity, b.steps),
              std::tuple(0.5f, 1.0f, 1.0f, 4.0f, 10.0f, 128u));
    EXPECT_TRUE(b.enabled && b.light_shafts && b.half_res);
    EXPECT_EQ(b.mode, "height");
    // The volumes are the pass's to normalise.
    ASSERT_EQ(b.density_volumes.size(), 6u);
    EXPECT_EQ(b.density_volumes[0].resolution, (std::array<std::uint32_t, 3>{1, 2, 300}));

    // 0.25 lies between 0 and 0.5 and 40 between 8 and 128, so both must come back unchanged.
    commands::ViewerVolumetricsConfig inside;
    inside.density = 0.25f;
    inside.steps = 40;
    const commands::ViewerVolumetricsConfig c = stored_volumetrics(inside);
    EXPECT_EQ(c.density, 0.25f);
    EXPECT_EQ(c.steps, 40u);
}

}  // namespace
}  // namespace qv::viewer::terrain::volumetrics
