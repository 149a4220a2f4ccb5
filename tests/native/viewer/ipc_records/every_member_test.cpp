// Every member of a wire record reaches its own field of the viewer record:
// each record given in full, every value one that no other member and no
// default holds, and read back in the viewer record's diagnostic form.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "decode_text.hpp"
#include "viewer/commands/diagnostic_form.hpp"
#include "viewer/ipc_records/pbr_records.hpp"
#include "viewer/ipc_records/scatter_records.hpp"
#include "viewer/ipc_records/terrain_surface_records.hpp"
#include "viewer/ipc_records/volumetrics_records.hpp"

namespace qv::viewer::ipc_records {
namespace {

// Decodes the JSON as the given wire type, converts it and renders the resulting viewer record as
// text. Each instantiation has the same plain signature, the one Case::translate holds, so records
// of unrelated types can share one table.
template <class Wire>
std::string viewer_text(std::string_view json) {
    // The text compared is that of the viewer record, not of the wire record, and the two differ
    // in form. A wire sky record prints a given flag as enabled: Some(true), while the viewer's
    // prints enabled: true, because defaults have been filled in by then.
    return commands::diagnostic::text(testing::translated<Wire>(json));
}

// The batch has its own path because map_terrain_scatter_batch takes the batch's position besides
// the record and can return an error. Failures come back as text, so a broken row shows its reason
// in the comparison's output where the record would stand.
std::string scatter_batch_text(std::string_view json) {
    auto batch = testing::decode_text<IpcTerrainScatterBatch>(json);
    // This return has to come before *batch is read below. The prefix tells a fault found while
    // decoding the JSON from one found by the mapping.
    if (!batch) return "decoding: " + batch.error();
    // The position goes into the mapping's error text, as in "scatter batch 0: ...", and does not
    // show in the expected record. The row enables wind, so its values must pass the wind check:
    // speed 2.5 is not negative and rigidity 0.625 lies in [0, 1].
    auto mapped = translate::terrain::map_terrain_scatter_batch(0, *batch);
    return mapped ? commands::diagnostic::text(*mapped) : "mapping: " + mapped.error();
}

// One row of the table. Its pointers refer to string literals and functions, which live as long as
// the program, so a row owns nothing and needs no cleanup.
struct Case {
    // Used just as the message of a failed comparison, to tell which row it was.
    const char* record;
    // Takes a string_view, so the const char* held in json converts at the call.
    std::string (*translate)(std::string_view json);
    const char* json;
    // The exact rendering, compared character for character: member order, spacing, quotes and the
    // ".0" of whole floats all count.
    const char* viewer;
};

// A new row should give a value to each member and choose it away from the default;
// aerial_perspective, for instance, is false because it defaults to true. The fractions are sums
// of powers of two, such as 0.375 or 5200.5, so they survive narrowing to a 32-bit float and print
// back unchanged. Whole numbers sent for float members come back with a decimal point: center [1,
// 2, 3] prints as [1.0, 2.0, 3.0], while the integer resolution stays [7, 8, 9].
const Case kCases[] = {
    {"sky", &viewer_text<IpcSkyConfig>,
     R"({"enabled": true, "turbidity": 6.5, "ground_albedo": 0.75, "sun_intensity": 3.5, "aerial_perspective": false,
         "sky_exposure": 1.25})",
     "ViewerSkyConfig { enabled: true, turbidity: 6.5, ground_albedo: 0.75, sun_intensity: 3.5, "
     "aerial_perspective: false, sky_exposure: 1.25 }"},
    {"tonemap", &viewer_text<IpcTonemapConfig>,
     R"({"operator": "reinhard", "white_point": 8.5, "white_balance_enabled": true, "temperature": 5200.5,
         "tint": 0.25})",
     "ViewerTonemapConfig { operator: \"reinhard\", white_point: 8.5, white_balance_enabled: true, "
     "temperature: 5200.5, tint: 0.25 }"},
    {"depth of field", &viewer_text<IpcDofConfig>,
     R"({"enabled": true, "f_stop": 2.5, "focus_distance": 40.5, "focal_length": 85.5, "tilt_pitch": 0.125,
         "tilt_yaw": 0.375, "quality": "high"})",
     "ViewerDofConfig { enabled: true, f_stop: 2.5, focus_distance: 40.5, focal_length: 85.5, tilt_pitch: 0.125, "
     "tilt_yaw: 0.375, quality: \"high\" }"},
    {"motion blur", &viewer_text<IpcMotionBlurConfig>,
     R"({"enabled": true, "samples": 12, "shutter_open": 0.125, "shutter_close": 0.875, "cam_phi_delta": 1.5,
         "cam_theta_delta": 2.5, "cam_radius_delta": 3.5})",
     "ViewerMotionBlurConfig { enabled: true, samples: 12, shutter_open: 0.125, shutter_close: 0.875, "
     "cam_phi_delta: 1.5, cam_theta_delta: 2.5, cam_radius_delta: 3.5 }"},
    {"lens effects", &viewer_text<IpcLensEffectsConfig>,
     R"({"enabled": true, "distortion": 0.125, "chromatic_aberration": 0.25, "vignette_strength": 0.375,
         "vignette_radius": 0.5, "vignette_softness": 0.625})",
     "ViewerLensEffectsConfig { enabled: true, distortion: 0.125, chromatic_aberration: 0.25, "
     "vignette_strength: 0.375, vignette_radius: 0.5, vignette_softness: 0.625 }"},
    {"denoise", &viewer_text<IpcDenoiseConfig>,
     R"({"enabled": true, "method": "bilateral", "iterations": 5, "sigma_color": 0.25})",
     "ViewerDenoiseConfig { enabled: true, method: \"bilateral\", iterations: 5, sigma_color: 0.25 }"},
    {"height AO", &viewer_text<IpcHeightAoConfig>,
     R"({"enabled": true, "directions": 9, "steps": 21, "max_distance": 150.5, "strength": 1.5,
         "resolution_scale": 0.75})",
     "ViewerHeightAoConfig { enabled: true, directions: 9, steps: 21, max_distance: 150.5, strength: 1.5, "
     "resolution_scale: 0.75 }"},
    {"sun visibility", &viewer_text<IpcSunVisConfig>,
     R"({"enabled": true, "mode": "hard", "samples": 7, "steps": 33, "max_distance": 250.5, "softness": 2.5,
         "bias": 0.125, "resolution_scale": 0.25})",
     "ViewerSunVisConfig { enabled: true, mode: \"hard\", samples: 7, steps: 33, max_distance: 250.5, "
     "softness: 2.5, bias: 0.125, resolution_scale: 0.25 }"},
    {"material layers", &viewer_text<IpcMaterialLayerConfig>,
     R"({"snow_enabled": true, "snow_altitude_min": 1800.5, "snow_altitude_blend": 150.5, "snow_slope_max": 35.5,
         "rock_enabled": true, "rock_slope_min": 50.5, "wetness_enabled": true, "wetness_strength": 0.75})",
     "ViewerMaterialLayerConfig { snow_enabled: true, snow_altitude_min: 1800.5, snow_altitude_blend: 150.5, "
     "snow_slope_max: 35.5, rock_enabled: true, rock_slope_min: 50.5, wetness_enabled: true, "
     "wetness_strength: 0.75 }"},
    {"vector overlay", &viewer_text<IpcVectorOverlayConfig>,
     R"({"depth_test": true, "depth_bias": 0.125, "halo_enabled": true, "halo_width": 3.5,
         "halo_color": [0.25, 0.5, 0.75, 1]})",
     "ViewerVectorOverlayConfig { depth_test: true, depth_bias: 0.125, halo_enabled: true, halo_width: 3.5, "
     "halo_color: [0.25, 0.5, 0.75, 1.0] }"},
    {"volumetrics", &viewer_text<IpcVolumetricsConfig>,
     R"({"enabled": true, "mode": "height", "density": 0.25, "height_falloff": 0.375, "scattering": 0.625,
         "absorption": 0.125, "light_shafts": true, "shaft_intensity": 2.5, "steps": 48, "half_res": true,
         "density_volumes": [{"preset": "plume", "center": [1, 2, 3], "size": [4, 5, 6], "resolution": [7, 8, 9],
                              "density_scale": 1.5, "edge_softness": 0.5, "noise_strength": 0.75,
                              "floor_offset": 2.5, "ceiling": 0.875, "plume_spread": 0.625,
                              "wind": [0.5, 1.5, 3.5], "seed": 11}]})",
     "ViewerVolumetricsConfig { enabled: true, mode: \"height\", density: 0.25, height_falloff: 0.375, "
     "scattering: 0.625, absorption: 0.125, light_shafts: true, shaft_intensity: 2.5, steps: 48, half_res: true, "
     "density_volumes: [ViewerDensityVolumeConfig { preset: \"plume\", center: [1.0, 2.0, 3.0], "
     "size: [4.0, 5.0, 6.0], resolution: [7, 8, 9], density_scale: 1.5, edge_softness: 0.5, noise_strength: 0.75, "
     "floor_offset: 2.5, ceiling: 0.875, plume_spread: 0.625, wind: [0.5, 1.5, 3.5], seed: 11 }] }"},
    {"scatter batch", &scatter_batch_text,
     R"({"name": "shrubs", "color": [0.125, 0.25, 0.375, 0.5], "max_draw_distance": 900.5,
         "terrain_blend": {"enabled": true, "bury_depth": 0.125, "fade_distance": 4.5},
         "terrain_contact": {"enabled": true, "distance": 5.5, "strength": 0.875, "vertical_weight": 0.25},
         "transforms": [[1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1]],
         "levels": [{"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "normals": [[0, 0, 1]], "indices": [0, 1, 2],
                     "max_distance": 60.5}],
         "wind": {"enabled": true, "direction_deg": 45.5, "speed": 2.5, "amplitude": 0.375, "rigidity": 0.625,
                  "bend_start": 0.125, "bend_extent": 0.75, "gust_strength": 0.25, "gust_frequency": 0.5,
                  "fade_start": 10.5, "fade_end": 80.5},
         "hlod": [120.5, 15.5, 0.25]})",
     "ViewerTerrainScatterBatchConfig { name: Some(\"shrubs\"), color: [0.125, 0.25, 0.375, 0.5], "
     "max_draw_distance: Some(900.5), "
     "terrain_blend: ViewerTerrainScatterBlendConfig { enabled: true, bury_depth: 0.125, fade_distance: 4.5 }, "
     "terrain_contact: ViewerTerrainScatterContactConfig { enabled: true, distance: 5.5, strength: 0.875, "
     "vertical_weight: 0.25 }, "
     "transforms: [[1.0, 0.0, 0.0, 5.0, 0.0, 1.0, 0.0, 6.0, 0.0, 0.0, 1.0, 7.0, 0.0, 0.0, 0.0, 1.0]], "
     "levels: [ViewerTerrainScatterLevelConfig { mesh: TriangleMesh { positions: [[0.0, 0.0, 0.0], "
     "[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]], normals: [[0.0, 0.0, 1.0]], uvs: [], tangents: [], indices: [0, 1, 2] }, "
     "max_distance: Some(60.5) }], "
     "wind: ScatterWindSettingsNative { enabled: true, direction_deg: 45.5, speed: 2.5, amplitude: 0.375, "
     "rigidity: 0.625, bend_start: 0.125, bend_extent: 0.75, gust_strength: 0.25, gust_frequency: 0.5, "
     "fade_start: 10.5, fade_end: 80.5 }, "
     "hlod_config: Some(HlodConfig { hlod_distance: 120.5, cluster_radius: 15.5, simplify_ratio: 0.25 }) }"},
};

// Comparing the whole text catches a member that is dropped, left at its default or wired to a
// neighbour. If vignette_strength and vignette_radius were crossed, for example, the text would
// show 0.5 and 0.375 in each other's places.
TEST(EveryMember, EachWireMemberReachesItsOwnViewerField) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the rows that differ.
    // The const char* on the right is compared by content, because the left side is a std::string.
    for (const Case& c : kCases) EXPECT_EQ(c.translate(c.json), c.viewer) << c.record;
}

}  // namespace
}  // namespace qv::viewer::ipc_records
