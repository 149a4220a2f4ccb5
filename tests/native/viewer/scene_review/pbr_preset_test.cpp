// The terrain-shading update of a preset: the top-level settings with their
// aliases and kinds, the sub-configurations built over their records'
// defaults, and the density volumes.
#include <gtest/gtest.h>

#include "viewer/scene_review/json_text.hpp"
#include "viewer/scene_review/pbr_preset.hpp"

namespace qv::viewer::scene_review {
namespace {

using testing::parsed;

// Turns preset text into a terrain-shading update and checks which members come out set. The
// helper parses the text and hands the value to the conversion, so each check reads as a preset
// beside its result. Top-level settings and sub-configurations are optional in the update, and an
// unset one is distinct from one set to false or zero. Inside a sub-configuration the record's
// defaults fill the gaps, while density volumes start from zeros instead.
commands::cmd::SetTerrainPbr update(std::string_view preset) { return pbr_update_from_preset(parsed(preset)); }

TEST(PbrPresetUpdate, AnEmptyPresetGivesNothing) {
    const commands::cmd::SetTerrainPbr u = update("{}");
    // Each operand is an optional tested for holding a value, so even a setting of false or 0
    // would make this fail.
    EXPECT_FALSE(u.enabled || u.hdr_path || u.ibl_intensity || u.hdr_rotate_deg || u.shadow_technique ||
                 u.shadow_map_res || u.exposure || u.msaa || u.normal_strength || u.debug_mode);
    EXPECT_FALSE(u.height_ao || u.sun_visibility || u.materials || u.vector_overlay || u.tonemap || u.dof ||
                 u.motion_blur || u.lens_effects || u.denoise || u.volumetrics);
    EXPECT_FALSE(u.sky);
}

// A key of the wrong kind counts as absent, and the search then moves on to its alias. When both
// keys are usable, the first name wins whatever its value.
TEST(PbrPresetUpdate, TopLevelSettingsByAliasAndKind) {
    // The string "yes" is not a boolean, so the alias supplies true.
    EXPECT_EQ(update(R"({"enabled": "yes", "terrain_pbr_enabled": true})").enabled, true);
    // The first key wins by being a boolean, not by being true; otherwise false could never
    // override the alias.
    EXPECT_EQ(update(R"({"enabled": false, "terrain_pbr_enabled": true})").enabled, false);
    // Numbers are not read as booleans, and without an alias the setting stays unset.
    EXPECT_EQ(update(R"({"enabled": 1})").enabled, std::nullopt);
    EXPECT_EQ(update(R"({"hdr_path": 5, "hdr": "sky.hdr"})").hdr_path, "sky.hdr");
    EXPECT_EQ(update(R"({"hdr_path": "a.hdr", "hdr": "b.hdr"})").hdr_path, "a.hdr");
    // Float settings accept integers, while integer settings refuse 4.0 further down.
    EXPECT_EQ(update(R"({"ibl_intensity": 2})").ibl_intensity, 2.0f);
    EXPECT_EQ(update(R"({"hdr_rotate": 90})").hdr_rotate_deg, 90.0f);
    EXPECT_EQ(update(R"({"hdr_rotate_deg": -45.5, "hdr_rotate": 90})").hdr_rotate_deg, -45.5f);
    EXPECT_EQ(update(R"({"shadow_technique": "evsm"})").shadow_technique, "evsm");
    EXPECT_EQ(update(R"({"shadow_technique": ["pcf"]})").shadow_technique, std::nullopt);
    // The number is 2^32 + 2048, and just its low 32 bits are kept, which leaves 2048. A large
    // value is neither refused nor held at the maximum.
    EXPECT_EQ(update(R"({"shadow_map_res": 4294969344})").shadow_map_res, 2048u);
    EXPECT_EQ(update(R"({"shadow_map_res": 4096})").shadow_map_res, 4096u);
    EXPECT_EQ(update(R"({"msaa": 4})").msaa, 4u);
    // A number written with a fraction is not an integer even when its value is whole.
    EXPECT_EQ(update(R"({"msaa": 4.0})").msaa, std::nullopt);
    EXPECT_EQ(update(R"({"msaa": -4})").msaa, std::nullopt);
    EXPECT_EQ(update(R"({"exposure": 2})").exposure, 2.0f);
    EXPECT_EQ(update(R"({"normal_strength": 0.5})").normal_strength, 0.5f);
    EXPECT_EQ(update(R"({"debug_mode": 3})").debug_mode, 3u);
    EXPECT_EQ(update(R"({"debug_mode": true})").debug_mode, std::nullopt);
    // The sky keys belong to the viewer's sky, never to the update.
    EXPECT_FALSE(update(R"({"sky": {"enabled": true}, "exposure": 2})").sky);
}

// A value of another kind leaves the sub-configuration unset; "height_ao": true is no shorthand
// for switching the effect on with defaults.
TEST(PbrPresetUpdate, SubConfigurationsOnlyFromObjects) {
    const commands::cmd::SetTerrainPbr u = update(R"({"height_ao": true, "dof": [], "tonemap": "filmic", "denoise": null,
                                            "sun_visibility": 1, "volumetrics": "fog"})");
    EXPECT_FALSE(u.height_ao);
    EXPECT_FALSE(u.dof);
    EXPECT_FALSE(u.tonemap);
    EXPECT_FALSE(u.denoise);
    EXPECT_FALSE(u.sun_visibility);
    EXPECT_FALSE(u.volumetrics);
}

// Members the object leaves out, or gives as another kind, keep the
// record's defaults: switching an effect on gives a working effect.
TEST(PbrPresetUpdate, MissingMembersTakeTheRecordDefaults) {
    // Several members here have an unusable kind or shape, such as steps 1.5, mode 3 and samples
    // -2. Each costs just that member: the rest of its object is still read.
    const commands::cmd::SetTerrainPbr u = update(R"({
        "height_ao": {"enabled": true, "steps": 1.5},
        "sun_visibility": {"samples": 12, "mode": 3},
        "materials": {"snow_enabled": true, "rock_slope_min": "steep"},
        "vector_overlay": {"halo_color": [1, 1, 1]},
        "tonemap": {},
        "dof": {"enabled": true},
        "motion_blur": {"samples": -2, "shutter_close": 1},
        "lens_effects": {"enabled": true},
        "denoise": {"method": "bilateral"},
        "volumetrics": {"enabled": true}})");
    // The optional has to hold a record before the checks below may look inside it.
    ASSERT_TRUE(u.height_ao);
    EXPECT_TRUE(u.height_ao->enabled);
    EXPECT_EQ(u.height_ao->directions, 6u);
    // 1.5 is not an integer, so the default of 16 stays; it is not rounded to 1 or 2.
    EXPECT_EQ(u.height_ao->steps, 16u);
    EXPECT_EQ(u.height_ao->max_distance, 200.0f);
    EXPECT_EQ(u.height_ao->strength, 1.0f);
    EXPECT_EQ(u.height_ao->resolution_scale, 0.5f);
    ASSERT_TRUE(u.sun_visibility);
    // Giving the object does not switch the effect on: enabled is missing from it and stays false,
    // although samples is taken.
    EXPECT_FALSE(u.sun_visibility->enabled);
    EXPECT_EQ(u.sun_visibility->mode, "soft");
    EXPECT_EQ(u.sun_visibility->samples, 12u);
    EXPECT_EQ(u.sun_visibility->steps, 24u);
    EXPECT_EQ(u.sun_visibility->max_distance, 400.0f);
    ASSERT_TRUE(u.materials);
    EXPECT_TRUE(u.materials->snow_enabled);
    EXPECT_EQ(u.materials->snow_altitude_min, 2500.0f);
    EXPECT_EQ(u.materials->rock_slope_min, 45.0f);
    EXPECT_EQ(u.materials->wetness_strength, 0.3f);
    ASSERT_TRUE(u.vector_overlay);
    // A halo colour needs four elements. With three the whole default colour stays, and the given
    // elements are not mixed into it.
    EXPECT_EQ(u.vector_overlay->halo_color, (std::array{0.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_EQ(u.vector_overlay->halo_width, 2.0f);
    EXPECT_EQ(u.vector_overlay->depth_bias, 0.001f);
    // An empty object still creates the record, unlike a missing key, so the update carries a
    // complete set of tonemap defaults.
    ASSERT_TRUE(u.tonemap);
    EXPECT_EQ(u.tonemap->operator_name, "aces");
    EXPECT_EQ(u.tonemap->white_point, 4.0f);
    EXPECT_FALSE(u.tonemap->white_balance_enabled);
    EXPECT_EQ(u.tonemap->temperature, 6500.0f);
    EXPECT_EQ(u.tonemap->tint, 0.0f);
    ASSERT_TRUE(u.dof);
    EXPECT_TRUE(u.dof->enabled);
    EXPECT_EQ(u.dof->f_stop, 5.6f);
    EXPECT_EQ(u.dof->focus_distance, 100.0f);
    EXPECT_EQ(u.dof->focal_length, 50.0f);
    EXPECT_EQ(u.dof->quality, "medium");
    ASSERT_TRUE(u.motion_blur);
    // A negative count is treated as unusable and not wrapped to a huge unsigned number, so the
    // default of 8 remains.
    EXPECT_EQ(u.motion_blur->samples, 8u);
    EXPECT_EQ(u.motion_blur->shutter_open, 0.0f);
    EXPECT_EQ(u.motion_blur->shutter_close, 1.0f);
    ASSERT_TRUE(u.lens_effects);
    EXPECT_TRUE(u.lens_effects->enabled);
    EXPECT_EQ(u.lens_effects->vignette_radius, 0.7f);
    EXPECT_EQ(u.lens_effects->vignette_softness, 0.3f);
    EXPECT_EQ(u.lens_effects->distortion, 0.0f);
    ASSERT_TRUE(u.denoise);
    EXPECT_EQ(u.denoise->method, "bilateral");
    EXPECT_EQ(u.denoise->iterations, 3u);
    EXPECT_EQ(u.denoise->sigma_color, 0.1f);
    ASSERT_TRUE(u.volumetrics);
    EXPECT_TRUE(u.volumetrics->enabled);
    EXPECT_EQ(u.volumetrics->mode, "uniform");
    EXPECT_EQ(u.volumetrics->density, 0.01f);
    EXPECT_EQ(u.volumetrics->steps, 32u);
    EXPECT_TRUE(u.volumetrics->density_volumes.empty());
}

// The values asserted here differ from the defaults seen in the previous test wherever both check
// the same member, so a member that was ignored would show up as its default.
TEST(PbrPresetUpdate, EveryMemberGivenIsTaken) {
    const commands::cmd::SetTerrainPbr u = update(R"({
        "height_ao": {"enabled": true, "directions": 4, "steps": 8, "max_distance": 50, "strength": 2,
                      "resolution_scale": 1},
        "sun_visibility": {"enabled": true, "mode": "hard", "samples": 2, "steps": 10, "max_distance": 90,
                           "softness": 0.5, "bias": 0.1, "resolution_scale": 0.25},
        "materials": {"snow_enabled": true, "snow_altitude_min": 100, "snow_altitude_blend": 10,
                      "snow_slope_max": 30, "rock_enabled": true, "rock_slope_min": 20,
                      "wetness_enabled": true, "wetness_strength": 0.9},
        "vector_overlay": {"depth_test": true, "depth_bias": 0.5, "halo_enabled": true, "halo_width": 4,
                           "halo_color": [1, 0.5, 0, 1]},
        "tonemap": {"operator": "reinhard", "white_point": 8, "white_balance_enabled": true,
                    "temperature": 5000, "tint": 0.2},
        "dof": {"enabled": true, "f_stop": 2, "focus_distance": 300, "focal_length": 85, "tilt_pitch": 1,
                "tilt_yaw": 2, "quality": "high"},
        "motion_blur": {"enabled": true, "samples": 16, "shutter_open": 0.1, "shutter_close": 0.9,
                        "cam_phi_delta": 5, "cam_theta_delta": 1, "cam_radius_delta": -10},
        "lens_effects": {"enabled": true, "distortion": 0.1, "chromatic_aberration": 0.2,
                         "vignette_strength": 0.3, "vignette_radius": 0.4, "vignette_softness": 0.5},
        "denoise": {"enabled": true, "method": "atrous", "iterations": 5, "sigma_color": 0.4},
        "volumetrics": {"enabled": true, "mode": "height", "density": 0.2, "height_falloff": 0.3,
                        "scattering": 0.4, "absorption": 0.5, "light_shafts": true, "shaft_intensity": 2,
                        "steps": 64, "half_res": true}})");
    EXPECT_EQ(u.height_ao->directions, 4u);
    EXPECT_EQ(u.height_ao->resolution_scale, 1.0f);
    EXPECT_EQ(u.sun_visibility->mode, "hard");
    EXPECT_EQ(u.sun_visibility->bias, 0.1f);
    EXPECT_EQ(u.sun_visibility->resolution_scale, 0.25f);
    EXPECT_EQ(u.materials->snow_slope_max, 30.0f);
    EXPECT_TRUE(u.materials->wetness_enabled);
    EXPECT_EQ(u.materials->wetness_strength, 0.9f);
    EXPECT_EQ(u.vector_overlay->halo_color, (std::array{1.0f, 0.5f, 0.0f, 1.0f}));
    EXPECT_TRUE(u.vector_overlay->depth_test);
    EXPECT_EQ(u.tonemap->operator_name, "reinhard");
    EXPECT_EQ(u.tonemap->tint, 0.2f);
    // Tilt passes through in the unit the preset uses; the conversion to radians belongs to
    // dof_settings_from.
    EXPECT_EQ(u.dof->tilt_yaw, 2.0f);
    EXPECT_EQ(u.dof->quality, "high");
    // Camera deltas are signed, so a negative number is taken here where a count would refuse it.
    EXPECT_EQ(u.motion_blur->cam_radius_delta, -10.0f);
    EXPECT_EQ(u.motion_blur->samples, 16u);
    // 0.2 is above the 0.1 that clamped_lens_effects allows. The preset reader passes values on
    // unclamped, so whoever stores the record has to apply the ranges.
    EXPECT_EQ(u.lens_effects->chromatic_aberration, 0.2f);
    EXPECT_EQ(u.lens_effects->vignette_softness, 0.5f);
    EXPECT_EQ(u.denoise->iterations, 5u);
    EXPECT_EQ(u.volumetrics->mode, "height");
    EXPECT_EQ(u.volumetrics->shaft_intensity, 2.0f);
    EXPECT_EQ(u.volumetrics->steps, 64u);
    EXPECT_TRUE(u.volumetrics->half_res);
    EXPECT_TRUE(u.volumetrics->light_shafts);
}

// The list has five elements, but 3 and [1, 2] are not objects and are left out without failing
// the rest. The three volumes that remain close up in their original order, so the "plume" object
// at list index 3 becomes volume 1.
TEST(PbrPresetDensityVolumes, ObjectsOnlyInOrderOverTheVolumeDefaults) {
    const commands::cmd::SetTerrainPbr u = update(R"({"volumetrics": {"density_volumes": [{}, 3, [1, 2],
        {"preset": "plume", "center": [1, 2, 3], "size": [10, 20], "resolution": [64, -1, 2.5],
         "density_scale": 2, "edge_softness": 0.5, "noise_strength": 0, "floor_offset": -1, "ceiling": 1,
         "plume_spread": 0.1, "wind": [0, 0, 1], "seed": 4294967297},
        {"resolution": [16, 8, 4], "seed": -1, "preset": 7}]}})");
    ASSERT_TRUE(u.volumetrics);
    // Guards the fixed indexes 0 to 2 used below.
    ASSERT_EQ(u.volumetrics->density_volumes.size(), 3u);
    // A volume says all of itself: what its object leaves out is zero, not
    // the record's defaults.
    const std::array zeros{0.0f, 0.0f, 0.0f};
    // This and the two later references point into the vector held by u, which stays alive and
    // unchanged for the whole test.
    const commands::ViewerDensityVolumeConfig& empty = u.volumetrics->density_volumes[0];
    EXPECT_EQ(empty.preset, "");
    EXPECT_EQ(empty.center, zeros);
    EXPECT_EQ(empty.size, zeros);
    EXPECT_EQ(empty.resolution, (std::array<std::uint32_t, 3>{0, 0, 0}));
    EXPECT_EQ(empty.wind, zeros);
    EXPECT_EQ(empty.density_scale, 0.0f);
    EXPECT_EQ(empty.edge_softness, 0.0f);
    EXPECT_EQ(empty.noise_strength, 0.0f);
    EXPECT_EQ(empty.ceiling, 0.0f);
    EXPECT_EQ(empty.plume_spread, 0.0f);
    EXPECT_EQ(empty.seed, 0u);
    const commands::ViewerDensityVolumeConfig& given = u.volumetrics->density_volumes[1];
    EXPECT_EQ(given.preset, "plume");
    EXPECT_EQ(given.center, (std::array{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(given.size, zeros);  // two numbers are not a size
    // Each element that is not a non-negative integer gives 0.
    EXPECT_EQ(given.resolution, (std::array<std::uint32_t, 3>{64, 0, 0}));
    EXPECT_EQ(given.density_scale, 2.0f);
    EXPECT_EQ(given.edge_softness, 0.5f);
    EXPECT_EQ(given.noise_strength, 0.0f);
    // Float members keep their sign; the fallback to 0 for negative numbers applies to the
    // unsigned ones.
    EXPECT_EQ(given.floor_offset, -1.0f);
    EXPECT_EQ(given.ceiling, 1.0f);
    EXPECT_EQ(given.plume_spread, 0.1f);
    EXPECT_EQ(given.wind, (std::array{0.0f, 0.0f, 1.0f}));
    // 4294967297 is 2^32 + 1, and keeping the low 32 bits gives 1, as with the shadow map
    // resolution.
    EXPECT_EQ(given.seed, 1u);
    const commands::ViewerDensityVolumeConfig& last = u.volumetrics->density_volumes[2];
    EXPECT_EQ(last.resolution, (std::array<std::uint32_t, 3>{16, 8, 4}));
    // A negative seed gives 0 and does not wrap to 4294967295.
    EXPECT_EQ(last.seed, 0u);
    EXPECT_EQ(last.preset, "");
    // A resolution that is not three elements is zero throughout.
    for (const char* resolution : {"[64, 32]", "[64, 32, 16, 8]", "64", "\"64\""}) {
        // A wrong shape makes the whole resolution zero but does not reject the volume, so the
        // result must still hold one. This differs from a list of three with one bad element,
        // which keeps its good elements: [64, -1, 2.5] gave 64, 0, 0.
        const auto volume = parse_density_volume_config(parsed(std::string(R"({"resolution": )") + resolution + "}"));
        ASSERT_TRUE(volume) << resolution;
        EXPECT_EQ(volume->resolution, (std::array<std::uint32_t, 3>{0, 0, 0})) << resolution;
    }

    const commands::cmd::SetTerrainPbr not_a_list = update(R"({"volumetrics": {"density_volumes": {"preset": "x"}}})");
    // A single volume object in place of the list is not taken as a list of one. The volumetrics
    // record itself is still created, which is why it can be read here.
    EXPECT_TRUE(not_a_list.volumetrics->density_volumes.empty());
    // Something other than an object yields no volume at all, in contrast to {}, which yields one
    // full of zeros. The list reader's result above shows the same split between skipped elements
    // and empty ones.
    EXPECT_FALSE(parse_density_volume_config(parsed("[1, 2, 3]")));
}

}  // namespace
}  // namespace qv::viewer::scene_review
