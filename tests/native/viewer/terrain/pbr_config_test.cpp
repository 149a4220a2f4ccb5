// The PBR configuration's update rules: every clamp and name rule, records
// replaced whole, absent members left alone, and the summary line.
#include "viewer/terrain/pbr_config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace qv::viewer::terrain {
namespace {

using Config = ViewerTerrainPbrConfig;

// One row of the scalar table: a way to set a single member of an update, a way to read the result
// back, and the value expected there. Function objects let members of different types share one
// table.
struct ScalarCase {
    const char* what;
    // Receives a fresh update and engages one optional member, so whatever else changes in the
    // result cannot have been asked for.
    std::function<void(commands::cmd::SetTerrainPbr&)> give;
    // Returns double so that float and unsigned members fit one signature; the 32-bit values used
    // here convert without loss.
    std::function<double(const Config&)> read;
    double stored;
};

// Holds no state. It is a suite of its own because an instantiation runs every TEST_P of its
// fixture over every row, and the record rows have another type.
class ScalarRule : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarRule, IsAppliedToTheGivenValue) {
    const ScalarCase& c = GetParam();
    // A new update has no member engaged, so the row's setter decides alone what the update asks
    // for.
    commands::cmd::SetTerrainPbr update;
    c.give(update);
    // The update is applied to a default configuration and the result comes back as a new value. A
    // rule that keeps the old value would therefore show the default here, which is why the tests
    // of refused names further down start from something else.
    const Config next = apply_pbr_update(Config{}, update);
    // Both sides are narrowed to float first: a limit such as 0.1 differs between double and
    // float, and a comparison in double would fail on that rounding alone. The row's label is
    // printed because generated tests are told apart by index.
    EXPECT_FLOAT_EQ(static_cast<float>(c.read(next)), static_cast<float>(c.stored)) << c.what;
}

// NaN compares false with everything, so whether a plain min or max lets it through depends on the
// order of the arguments. The table below pins the outcome for the intensity to 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Three kinds of rule meet here. Angles wrap into [0, 360): -30 + 360 = 330, 725 - 720 = 5, and
// 360 itself becomes 0. Sizes and strengths clamp to the nearest limit, and a value inside the
// range stays as given, so a resolution of 1000 is not rounded to a power of two. The sample count
// is a choice from a set: 4 and 8 are stored, while 0, 2 and 16 end as 1 instead of moving to the
// nearest member of the set.
INSTANTIATE_TEST_SUITE_P(
    Members, ScalarRule,
    ::testing::Values(
        ScalarCase{"ibl -1", [](auto& u) { u.ibl_intensity = -1.0f; }, [](auto& c) { return c.ibl_intensity; }, 0.0},
        ScalarCase{"ibl NaN", [](auto& u) { u.ibl_intensity = kNaN; }, [](auto& c) { return c.ibl_intensity; }, 0.0},
        ScalarCase{"rotate -30", [](auto& u) { u.hdr_rotate_deg = -30.0f; }, [](auto& c) { return c.hdr_rotate_deg; },
                   330.0},
        ScalarCase{"rotate 725", [](auto& u) { u.hdr_rotate_deg = 725.0f; }, [](auto& c) { return c.hdr_rotate_deg; },
                   5.0},
        ScalarCase{"rotate 360", [](auto& u) { u.hdr_rotate_deg = 360.0f; }, [](auto& c) { return c.hdr_rotate_deg; },
                   0.0},
        ScalarCase{"res 300", [](auto& u) { u.shadow_map_res = 300u; }, [](auto& c) { return c.shadow_map_res; }, 512},
        ScalarCase{"res 10000", [](auto& u) { u.shadow_map_res = 10000u; }, [](auto& c) { return c.shadow_map_res; },
                   8192},
        ScalarCase{"res 1000", [](auto& u) { u.shadow_map_res = 1000u; }, [](auto& c) { return c.shadow_map_res; },
                   1000},
        ScalarCase{"exposure -2", [](auto& u) { u.exposure = -2.0f; }, [](auto& c) { return c.exposure; }, 0.0},
        ScalarCase{"msaa 0", [](auto& u) { u.msaa = 0u; }, [](auto& c) { return c.msaa; }, 1},
        ScalarCase{"msaa 2", [](auto& u) { u.msaa = 2u; }, [](auto& c) { return c.msaa; }, 1},
        ScalarCase{"msaa 4", [](auto& u) { u.msaa = 4u; }, [](auto& c) { return c.msaa; }, 4},
        ScalarCase{"msaa 8", [](auto& u) { u.msaa = 8u; }, [](auto& c) { return c.msaa; }, 8},
        ScalarCase{"msaa 16", [](auto& u) { u.msaa = 16u; }, [](auto& c) { return c.msaa; }, 1},
        ScalarCase{"normal 12", [](auto& u) { u.normal_strength = 12.0f; }, [](auto& c) { return c.normal_strength; },
                   10.0},
        ScalarCase{"normal -1", [](auto& u) { u.normal_strength = -1.0f; }, [](auto& c) { return c.normal_strength; },
                   0.0},
        ScalarCase{"debug 34", [](auto& u) { u.debug_mode = 34u; }, [](auto& c) { return c.debug_mode; }, 34}));

// Each record member at a value outside its range (or a name to fold),
// and what is stored.
struct RecordCase {
    const char* what;
    // Creates the whole record inside the update before changing one member of it; see the given()
    // helpers.
    std::function<void(commands::cmd::SetTerrainPbr&)> give;
    // May read another member than the one that was set, since some stored members are derived:
    // the f-stop rows also check blur_strength, and the quality rows check quality_samples.
    std::function<double(const Config&)> read;
    // For a value out of range this is the limit it lands on, for a derived member the computed
    // result.
    double stored;
};

class RecordRule : public ::testing::TestWithParam<RecordCase> {};

// Same steps as the scalar test, but the row fills a whole record. The record's other members
// arrive at their defaults and replace those of the configuration too.
TEST_P(RecordRule, ClampsTheMember) {
    const RecordCase& c = GetParam();
    commands::cmd::SetTerrainPbr update;
    c.give(update);
    EXPECT_FLOAT_EQ(static_cast<float>(c.read(apply_pbr_update(Config{}, update))), static_cast<float>(c.stored))
        << c.what;
}

// Builds the setter of a row from a pointer to the record's member in the update and a function
// that edits the record. This overload takes members held in a Boxed, the next one members held in
// a std::optional; the type of the member pointer picks between them. R has to be spelled out at
// the call, because it cannot be deduced from a lambda passed for a std::function.
template <class R>
std::function<void(commands::cmd::SetTerrainPbr&)> given(commands::Boxed<R> commands::cmd::SetTerrainPbr::*member, std::function<void(R&)> set) {
    // Captures by value, since the returned function is stored in the table and runs long after
    // the arguments of this call are gone. The emplace() engages the record with its defaults and
    // hands it to the edit in one step.
    return [member, set](commands::cmd::SetTerrainPbr& u) { set((u.*member).emplace()); };
}
// The same setter for records the update holds in a plain std::optional. Moving a record between
// the two holders needs no change in the table, as overload resolution follows the member's type.
template <class R>
std::function<void(commands::cmd::SetTerrainPbr&)> given(std::optional<R> commands::cmd::SetTerrainPbr::*member,
                                                std::function<void(R&)> set) {
    return [member, set](commands::cmd::SetTerrainPbr& u) { set((u.*member).emplace()); };
}

using commands::cmd::SetTerrainPbr;

// Where a member has both a lower and an upper limit, rows often probe each side: ao directions 1
// becomes 4 and 20 becomes 16. The depth of field rows also show derived values. The blur agrees
// with 70 / f-stop taken after the clamp: 70 / 2.8 = 25, and f 1.0 is first raised to 1.4, giving
// 70 / 1.4 = 50 rather than 70. Quality names ignore case and become sample counts, with 8 for an
// unknown name. Tilt comes in as degrees and is stored in radians, so 90 becomes about 1.5708.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordRule,
    ::testing::Values(
        RecordCase{"ao directions 1", given<commands::ViewerHeightAoConfig>(&SetTerrainPbr::height_ao, [](auto& r) { r.directions = 1; }),
                   [](auto& c) { return c.height_ao.directions; }, 4},
        RecordCase{"ao directions 20", given<commands::ViewerHeightAoConfig>(&SetTerrainPbr::height_ao, [](auto& r) { r.directions = 20; }),
                   [](auto& c) { return c.height_ao.directions; }, 16},
        RecordCase{"ao steps 100", given<commands::ViewerHeightAoConfig>(&SetTerrainPbr::height_ao, [](auto& r) { r.steps = 100; }),
                   [](auto& c) { return c.height_ao.steps; }, 64},
        RecordCase{"ao steps 2", given<commands::ViewerHeightAoConfig>(&SetTerrainPbr::height_ao, [](auto& r) { r.steps = 2; }),
                   [](auto& c) { return c.height_ao.steps; }, 8},
        RecordCase{"ao distance -5", given<commands::ViewerHeightAoConfig>(&SetTerrainPbr::height_ao, [](auto& r) { r.max_distance = -5; }),
                   [](auto& c) { return c.height_ao.max_distance; }, 0},
        RecordCase{"ao strength 3", given<commands::ViewerHeightAoConfig>(&SetTerrainPbr::height_ao, [](auto& r) { r.strength = 3; }),
                   [](auto& c) { return c.height_ao.strength; }, 2},
        RecordCase{"ao scale 0", given<commands::ViewerHeightAoConfig>(&SetTerrainPbr::height_ao, [](auto& r) { r.resolution_scale = 0; }),
                   [](auto& c) { return c.height_ao.resolution_scale; }, 0.1},
        RecordCase{"ao scale 2", given<commands::ViewerHeightAoConfig>(&SetTerrainPbr::height_ao, [](auto& r) { r.resolution_scale = 2; }),
                   [](auto& c) { return c.height_ao.resolution_scale; }, 1},
        RecordCase{"sun samples 0", given<commands::ViewerSunVisConfig>(&SetTerrainPbr::sun_visibility, [](auto& r) { r.samples = 0; }),
                   [](auto& c) { return c.sun_visibility.samples; }, 1},
        RecordCase{"sun samples 40", given<commands::ViewerSunVisConfig>(&SetTerrainPbr::sun_visibility, [](auto& r) { r.samples = 40; }),
                   [](auto& c) { return c.sun_visibility.samples; }, 16},
        RecordCase{"sun steps 4", given<commands::ViewerSunVisConfig>(&SetTerrainPbr::sun_visibility, [](auto& r) { r.steps = 4; }),
                   [](auto& c) { return c.sun_visibility.steps; }, 8},
        RecordCase{"sun steps 65", given<commands::ViewerSunVisConfig>(&SetTerrainPbr::sun_visibility, [](auto& r) { r.steps = 65; }),
                   [](auto& c) { return c.sun_visibility.steps; }, 64},
        RecordCase{"sun distance -1", given<commands::ViewerSunVisConfig>(&SetTerrainPbr::sun_visibility, [](auto& r) { r.max_distance = -1; }),
                   [](auto& c) { return c.sun_visibility.max_distance; }, 0},
        RecordCase{"sun softness 5", given<commands::ViewerSunVisConfig>(&SetTerrainPbr::sun_visibility, [](auto& r) { r.softness = 5; }),
                   [](auto& c) { return c.sun_visibility.softness; }, 4},
        RecordCase{"sun bias 0.5", given<commands::ViewerSunVisConfig>(&SetTerrainPbr::sun_visibility, [](auto& r) { r.bias = 0.5f; }),
                   [](auto& c) { return c.sun_visibility.bias; }, 0.1},
        RecordCase{"sun scale 0.01", given<commands::ViewerSunVisConfig>(&SetTerrainPbr::sun_visibility, [](auto& r) { r.resolution_scale = 0.01f; }),
                   [](auto& c) { return c.sun_visibility.resolution_scale; }, 0.1},
        RecordCase{"snow min -1", given<commands::ViewerMaterialLayerConfig>(&SetTerrainPbr::materials, [](auto& r) { r.snow_altitude_min = -1; }),
                   [](auto& c) { return c.materials.snow_altitude_min; }, 0},
        RecordCase{"snow blend -1", given<commands::ViewerMaterialLayerConfig>(&SetTerrainPbr::materials, [](auto& r) { r.snow_altitude_blend = -1; }),
                   [](auto& c) { return c.materials.snow_altitude_blend; }, 0},
        RecordCase{"snow slope 100", given<commands::ViewerMaterialLayerConfig>(&SetTerrainPbr::materials, [](auto& r) { r.snow_slope_max = 100; }),
                   [](auto& c) { return c.materials.snow_slope_max; }, 90},
        RecordCase{"rock slope -3", given<commands::ViewerMaterialLayerConfig>(&SetTerrainPbr::materials, [](auto& r) { r.rock_slope_min = -3; }),
                   [](auto& c) { return c.materials.rock_slope_min; }, 0},
        RecordCase{"wetness 2", given<commands::ViewerMaterialLayerConfig>(&SetTerrainPbr::materials, [](auto& r) { r.wetness_strength = 2; }),
                   [](auto& c) { return c.materials.wetness_strength; }, 1},
        RecordCase{"overlay bias -1", given<commands::ViewerVectorOverlayConfig>(&SetTerrainPbr::vector_overlay, [](auto& r) { r.depth_bias = -1; }),
                   [](auto& c) { return c.vector_overlay.depth_bias; }, 0},
        RecordCase{"halo width -1", given<commands::ViewerVectorOverlayConfig>(&SetTerrainPbr::vector_overlay, [](auto& r) { r.halo_width = -1; }),
                   [](auto& c) { return c.vector_overlay.halo_width; }, 0},
        RecordCase{"white point 0", given<commands::ViewerTonemapConfig>(&SetTerrainPbr::tonemap, [](auto& r) { r.white_point = 0; }),
                   [](auto& c) { return c.tonemap.white_point; }, 0.1},
        RecordCase{"temperature 1000", given<commands::ViewerTonemapConfig>(&SetTerrainPbr::tonemap, [](auto& r) { r.temperature = 1000; }),
                   [](auto& c) { return c.tonemap.temperature; }, 2000},
        RecordCase{"temperature 20000", given<commands::ViewerTonemapConfig>(&SetTerrainPbr::tonemap, [](auto& r) { r.temperature = 20000; }),
                   [](auto& c) { return c.tonemap.temperature; }, 12000},
        RecordCase{"tint -2", given<commands::ViewerTonemapConfig>(&SetTerrainPbr::tonemap, [](auto& r) { r.tint = -2; }),
                   [](auto& c) { return c.tonemap.tint; }, -1},
        RecordCase{"distortion 1", given<commands::ViewerLensEffectsConfig>(&SetTerrainPbr::lens_effects, [](auto& r) { r.distortion = 1; }),
                   [](auto& c) { return c.lens_effects.distortion; }, 0.5},
        RecordCase{"distortion -1", given<commands::ViewerLensEffectsConfig>(&SetTerrainPbr::lens_effects, [](auto& r) { r.distortion = -1; }),
                   [](auto& c) { return c.lens_effects.distortion; }, -0.5},
        RecordCase{"aberration 1", given<commands::ViewerLensEffectsConfig>(&SetTerrainPbr::lens_effects, [](auto& r) { r.chromatic_aberration = 1; }),
                   [](auto& c) { return c.lens_effects.chromatic_aberration; }, 0.1},
        RecordCase{"vignette 2", given<commands::ViewerLensEffectsConfig>(&SetTerrainPbr::lens_effects, [](auto& r) { r.vignette_strength = 2; }),
                   [](auto& c) { return c.lens_effects.vignette_strength; }, 1},
        RecordCase{"vignette radius 0", given<commands::ViewerLensEffectsConfig>(&SetTerrainPbr::lens_effects, [](auto& r) { r.vignette_radius = 0; }),
                   [](auto& c) { return c.lens_effects.vignette_radius; }, 0.1},
        RecordCase{"vignette softness 3", given<commands::ViewerLensEffectsConfig>(&SetTerrainPbr::lens_effects, [](auto& r) { r.vignette_softness = 3; }),
                   [](auto& c) { return c.lens_effects.vignette_softness; }, 1},
        RecordCase{"dof f 2.8 blur", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.f_stop = 2.8f; }),
                   [](auto& c) { return c.dof.blur_strength; }, 25.0},
        RecordCase{"dof f 1.0", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.f_stop = 1.0f; }),
                   [](auto& c) { return c.dof.f_stop; }, 1.4},
        RecordCase{"dof f 1.0 blur", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.f_stop = 1.0f; }),
                   [](auto& c) { return c.dof.blur_strength; }, 50.0},
        RecordCase{"dof f 30", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.f_stop = 30.0f; }),
                   [](auto& c) { return c.dof.f_stop; }, 22},
        RecordCase{"dof Ultra", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.quality = "Ultra"; }),
                   [](auto& c) { return c.dof.quality_samples; }, 32},
        RecordCase{"dof low", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.quality = "low"; }),
                   [](auto& c) { return c.dof.quality_samples; }, 4},
        RecordCase{"dof HIGH", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.quality = "HIGH"; }),
                   [](auto& c) { return c.dof.quality_samples; }, 16},
        RecordCase{"dof other", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.quality = "best"; }),
                   [](auto& c) { return c.dof.quality_samples; }, 8},
        RecordCase{"dof focus 0", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.focus_distance = 0; }),
                   [](auto& c) { return c.dof.focus_distance; }, 1},
        RecordCase{"dof focal 5", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.focal_length = 5; }),
                   [](auto& c) { return c.dof.focal_length; }, 10},
        RecordCase{"dof focal 500", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.focal_length = 500; }),
                   [](auto& c) { return c.dof.focal_length; }, 200},
        RecordCase{"dof tilt 90", given<commands::ViewerDofConfig>(&SetTerrainPbr::dof, [](auto& r) { r.tilt_pitch = 90; }),
                   [](auto& c) { return c.dof.tilt_pitch; }, 90 * 0.017453292},
        RecordCase{"blur samples 0", given<commands::ViewerMotionBlurConfig>(&SetTerrainPbr::motion_blur, [](auto& r) { r.samples = 0; }),
                   [](auto& c) { return c.motion_blur.samples; }, 1},
        RecordCase{"blur samples 100", given<commands::ViewerMotionBlurConfig>(&SetTerrainPbr::motion_blur, [](auto& r) { r.samples = 100; }),
                   [](auto& c) { return c.motion_blur.samples; }, 64},
        RecordCase{"shutter open -1", given<commands::ViewerMotionBlurConfig>(&SetTerrainPbr::motion_blur, [](auto& r) { r.shutter_open = -1; }),
                   [](auto& c) { return c.motion_blur.shutter_open; }, 0},
        RecordCase{"shutter close 2", given<commands::ViewerMotionBlurConfig>(&SetTerrainPbr::motion_blur, [](auto& r) { r.shutter_close = 2; }),
                   [](auto& c) { return c.motion_blur.shutter_close; }, 1},
        RecordCase{"fog density 1", given<commands::ViewerVolumetricsConfig>(&SetTerrainPbr::volumetrics, [](auto& r) { r.density = 1; }),
                   [](auto& c) { return c.volumetrics.density; }, 0.5},
        RecordCase{"scattering 2", given<commands::ViewerVolumetricsConfig>(&SetTerrainPbr::volumetrics, [](auto& r) { r.scattering = 2; }),
                   [](auto& c) { return c.volumetrics.scattering; }, 1},
        RecordCase{"absorption -1", given<commands::ViewerVolumetricsConfig>(&SetTerrainPbr::volumetrics, [](auto& r) { r.absorption = -1; }),
                   [](auto& c) { return c.volumetrics.absorption; }, 0},
        RecordCase{"falloff 5", given<commands::ViewerVolumetricsConfig>(&SetTerrainPbr::volumetrics, [](auto& r) { r.height_falloff = 5; }),
                   [](auto& c) { return c.volumetrics.height_falloff; }, 4},
        RecordCase{"shafts 11", given<commands::ViewerVolumetricsConfig>(&SetTerrainPbr::volumetrics, [](auto& r) { r.shaft_intensity = 11; }),
                   [](auto& c) { return c.volumetrics.shaft_intensity; }, 10},
        RecordCase{"fog steps 4", given<commands::ViewerVolumetricsConfig>(&SetTerrainPbr::volumetrics, [](auto& r) { r.steps = 4; }),
                   [](auto& c) { return c.volumetrics.steps; }, 8},
        RecordCase{"fog steps 200", given<commands::ViewerVolumetricsConfig>(&SetTerrainPbr::volumetrics, [](auto& r) { r.steps = 200; }),
                   [](auto& c) { return c.volumetrics.steps; }, 128},
        RecordCase{"denoise iterations 0", given<commands::ViewerDenoiseConfig>(&SetTerrainPbr::denoise, [](auto& r) { r.iterations = 0; }),
                   [](auto& c) { return c.denoise.iterations; }, 1},
        RecordCase{"denoise iterations 9", given<commands::ViewerDenoiseConfig>(&SetTerrainPbr::denoise, [](auto& r) { r.iterations = 9; }),
                   [](auto& c) { return c.denoise.iterations; }, 8},
        RecordCase{"denoise sigma 0", given<commands::ViewerDenoiseConfig>(&SetTerrainPbr::denoise, [](auto& r) { r.sigma_color = 0; }),
                   [](auto& c) { return c.denoise.sigma_color; }, 0.1}));

// The other tests lean on these values: rows that start from Config{} and the summary of an
// untouched configuration change with them. Floats are compared exactly because no arithmetic is
// expected on the way.
TEST(PbrConfig, StartsFromItsDefaults) {
    const Config c;
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(c.shadow_technique, "pcss");
    EXPECT_EQ(c.shadow_map_res, 2048u);
    EXPECT_EQ(c.msaa, 1u);
    // Solid is on while the overlays as a whole are off, so enabling them later gives the solid
    // form unless that switch is changed too.
    EXPECT_TRUE(c.overlay_solid);
    EXPECT_FALSE(c.overlays_enabled);
    EXPECT_EQ(c.tonemap.operator_name, "aces");
    EXPECT_EQ(c.dof.focus_distance, 500.0f);
    // The same number the record table expects for an f-stop of 2.8, so a default configuration
    // and an update at that stop agree.
    EXPECT_EQ(c.dof.blur_strength, 25.0f);
    EXPECT_EQ(c.motion_blur.samples, 16u);
    EXPECT_EQ(c.volumetrics.mode, "height");
    EXPECT_EQ(c.volumetrics.height_falloff, 0.01f);
    EXPECT_EQ(c.denoise.sigma_color, 10.0f);
}

// A name is folded to lower case and then looked up. A miss is not an error: the update is
// accepted and the technique stays as it was.
TEST(PbrConfig, TechniqueNamesFoldOrKeepTheOldOne) {
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {{"PCSS", "pcss"}, {"Hard", "hard"}, {"EVSM", "evsm"}, {"None", "none"},
                 {"csm", "vsm"},   {"foo", "vsm"},   {"", "vsm"},       {" pcf", "vsm"}};
    for (const auto& c : cases) {
        Config start;
        // Differs from the default "pcss" and from every name in the accepted rows, so keeping the
        // old name can be told apart from falling back to the default and from storing the new
        // one.
        start.shadow_technique = "vsm";
        commands::cmd::SetTerrainPbr update;
        update.shadow_technique = c.given;
        EXPECT_EQ(apply_pbr_update(start, update).shadow_technique, c.stored) << c.given;
    }
}

// Two records with different name rules go through one update: the sun visibility mode must match
// in lower case exactly, while the tonemap operator ignores case and keeps its old value on a
// miss.
TEST(PbrConfig, NamesInRecordsFollowTheirOwnRules) {
    commands::cmd::SetTerrainPbr update;
    update.sun_visibility.emplace().mode = "HARD";
    // Engaged first with its defaults, then edited through the arrow: using the arrow on an empty
    // member would be undefined.
    update.tonemap.emplace();
    update.tonemap->operator_name = "filmic";
    update.tonemap->white_point = 0.0f;
    Config start;
    // Not the default "aces", so a refused operator that fell back to the default would be
    // noticed.
    start.tonemap.operator_name = "reinhard";
    Config next = apply_pbr_update(start, update);
    // The mode is not folded: "HARD" does not count as "hard" and ends as "soft".
    EXPECT_EQ(next.sun_visibility.mode, "soft");
    // The refused operator keeps the old one; the white point still applies.
    EXPECT_EQ(next.tonemap.operator_name, "reinhard");
    // The white point of 0 is raised to its lower limit of 0.1, which shows that members of one
    // record are judged separately.
    EXPECT_FLOAT_EQ(next.tonemap.white_point, 0.1f);

    // The update is edited in place, so both records stay engaged and the white point of 0 is
    // still in it.
    update.sun_visibility->mode = "hard";
    update.tonemap->operator_name = "Uncharted2";
    // Applied to the untouched start once more, not to the previous result, so nothing carries
    // over from the first call.
    next = apply_pbr_update(start, update);
    EXPECT_EQ(next.sun_visibility.mode, "hard");
    // Mixed case is accepted for the operator and stored folded, unlike the mode above.
    EXPECT_EQ(next.tonemap.operator_name, "uncharted2");
}

// Engaged and absent are the two states that matter: an absent record keeps the old one, while an
// engaged record overwrites all of it, even with plain defaults.
TEST(PbrConfig, AnEmptyUpdateChangesNothingAndARecordIsReplacedWhole) {
    Config start;
    start.enabled = true;
    start.exposure = 2.0f;
    start.height_ao.enabled = true;
    // Twice the record's default of 16, so a kept value and a replaced one cannot be mistaken for
    // each other.
    start.height_ao.steps = 32;
    start.overlays_enabled = true;
    start.global_overlay_opacity = 0.25f;
    start.hdr_path = "sky.hdr";
    const Config same = apply_pbr_update(start, commands::cmd::SetTerrainPbr{});
    // The summary stands in for a comparison of the whole configuration. It does not print every
    // member, so the path is compared on its own below.
    EXPECT_EQ(pbr_summary(same), pbr_summary(start));
    EXPECT_EQ(same.hdr_path, start.hdr_path);
    EXPECT_EQ(same.height_ao.steps, 32u);

    commands::cmd::SetTerrainPbr update;
    update.height_ao.emplace();  // every member at its record default
    update.sky.emplace().enabled = true;
    const Config next = apply_pbr_update(start, update);
    // A caller who wants to change one member of a record has to send the others as well: this one
    // was on with 32 steps, and the engaged default record turns it off and sets the steps back to
    // 16.
    EXPECT_FALSE(next.height_ao.enabled);
    EXPECT_EQ(next.height_ao.steps, 16u);
    // The overlay switches belong to the overlay commands.
    EXPECT_TRUE(next.overlays_enabled);
    EXPECT_EQ(next.global_overlay_opacity, 0.25f);
    // Scalars outside the update survive even when records in the same update are replaced.
    EXPECT_EQ(next.exposure, 2.0f);
}

// Moment maps are needed for "vsm", "evsm" and "msm". The flag is worked out from the stored name,
// so no separate switch has to be kept in step with it.
TEST(PbrConfig, TheMomentFlagFollowsTheTechnique) {
    const struct {
        const char* technique;
        bool moments;
    } cases[] = {{"none", false}, {"hard", false}, {"pcf", false}, {"pcss", false},
                 {"vsm", true},   {"evsm", true},  {"msm", true},  {"NONE", false}};
    for (const auto& c : cases) {
        Config config;
        // Written straight into the configuration, without the folding of apply_pbr_update(), so
        // "NONE" arrives here in upper case.
        config.shadow_technique = c.technique;
        EXPECT_EQ(pbr_needs_moment_maps(config), c.moments) << c.technique;
    }
    // No technique at all is an empty optional, which callers must tell apart from PCF, the result
    // for names that are not recognised.
    EXPECT_EQ(pbr_shadow_technique("none"), std::nullopt);
    // Gives the same result as the unknown name on the next line; an update would have refused
    // both names and kept the old technique.
    EXPECT_EQ(pbr_shadow_technique("csm"), render::shadows::ShadowTechnique::PCF);
    EXPECT_EQ(pbr_shadow_technique("foo"), render::shadows::ShadowTechnique::PCF);
    EXPECT_EQ(pbr_shadow_technique("msm"), render::shadows::ShadowTechnique::MSM);
}

// The text is compared whole, so the order of the parts, the separators and the number of decimals
// are all fixed: one decimal for the rotation, two for the other fractional values.
TEST(PbrConfig, TheSummaryNamesTheOptionalPartsOnlyWhenOn) {
    EXPECT_EQ(pbr_summary(Config{}),
              "PBR: OFF | shadow=pcss res=2048 | IBL=1.00 rot=0.0 exp=1.00 | msaa=1 normal=1.00 | tonemap=aces");
    Config c;
    c.enabled = true;
    c.shadow_technique = "evsm";
    c.shadow_map_res = 1024;
    c.ibl_intensity = 0.5f;
    c.hdr_rotate_deg = 330.0f;
    c.exposure = 1.25f;
    c.msaa = 4;
    c.normal_strength = 2.5f;
    c.height_ao.enabled = true;
    c.sun_visibility.enabled = true;
    c.sun_visibility.mode = "hard";
    // One of the two material switches is enough to bring in the part, which then prints both:
    // snow=false rock=true. The overlay part behaves alike with the halo on and depth off.
    c.materials.rock_enabled = true;
    c.vector_overlay.halo_enabled = true;
    // Two default volumes; the summary prints their count, and this part appears although
    // volumetrics.enabled is not touched here.
    c.volumetrics.density_volumes.resize(2);
    c.tonemap.operator_name = "reinhard";
    // The dirs, samples and steps in this text are not set above: they are record defaults, so
    // changing a default changes the expected string.
    EXPECT_EQ(pbr_summary(c),
              "PBR: ON | shadow=evsm res=1024 | IBL=0.50 rot=330.0 exp=1.25 | msaa=4 normal=2.50 | "
              "height_ao=ON dirs=6 steps=16 | sun_vis=hard samples=4 steps=24 | materials: snow=false rock=true | "
              "overlay: depth=false halo=true | hetero_volumes=2 | tonemap=reinhard");
}

}  // namespace
}  // namespace qv::viewer::terrain
