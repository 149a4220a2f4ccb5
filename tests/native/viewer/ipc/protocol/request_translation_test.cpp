/*
 * Checks the path from request text to viewer command: decode_ipc_request turns the text into a
 * request, ipc_request_to_viewer_cmd turns that into a result, and the outcome is compared as text
 * or field by field. A result has three outcomes: an error, success without a command, or success
 * with one. A helper folds these into a single string, which lets one table cover the whole
 * command list in order. The two later tests open the command itself to look at validated state,
 * defaults and ownership. The table test installs a terrain path check that lives outside the test
 * and clears it when its loop is done.
 */
#include "viewer/ipc/protocol/request_translation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/text_commands/terrain_path_check.hpp"

namespace qv::viewer::ipc::protocol {
namespace {

// "nothing", "error: <text>", or the viewer command's diagnostic form.
std::string translated(std::string_view text) {
    // A decoding failure gets its own prefix, so a row that expects "error: ..." from translation
    // cannot be satisfied by text that never decoded.
    auto request = decode_ipc_request(text);
    if (!request) return "undecoded: " + request.error();
    auto result = ipc_request_to_viewer_cmd(*request);
    // The result wraps an optional, so the error has to be ruled out before the optional inside is
    // looked at.
    if (!result) return "error: " + result.error();
    // Success with an empty optional means the request has no viewer command, as for get_stats or
    // poll_pick_events. Not every getter is like that: get_terrain_params does become a command.
    if (!*result) return "nothing";
    // The first star opens the result and the second the optional, which is why both checks above
    // must come first.
    return commands::diagnostic_text(**result);
}

// One row per command, in table order.
TEST(IpcRequestTranslation, EachDecodedCommandBecomesItsViewerCommand) {
    // Both members point at string literals, which live as long as the program, so a row owns
    // nothing.
    struct Case {
        const char* text;
        // Compared as a whole string, with the unset fields spelled out as None, so a field added
        // to a command's diagnostic form changes the text its row must hold.
        const char* expected;
    };
    // A row's index must equal its command number, so a new command needs its row at the same
    // place as in the command table. Array rows fill fields by position and leave the rest to
    // defaults: ["set_terrain_camera",10] gives phi_deg 10 and then 45, 1000 and 55. Numbers are
    // not clamped on the way, as set_fov with 500 shows. In the scatter row batch 0 is blank and
    // batches 1 and 2 both have a negative wind speed; the text names batch 1, the first bad one,
    // counting from zero.
    const Case cases[] = {
        {R"(["get_stats"])", "nothing"},
        {R"(["load_obj","m.obj"])", "LoadObj(\"m.obj\")"},
        {R"(["load_gltf","m.glb"])", "LoadGltf(\"m.glb\")"},
        {R"({"cmd":"set_transform","rotation_quat":[0,0,0,2]})",
         "SetTransform { translation: None, rotation_quat: Some([0.0, 0.0, 0.0, 2.0]), scale: None }"},
        {R"(["cam_lookat",[0,5,10],[0,0,0]])",
         "SetCamLookAt { eye: [0.0, 5.0, 10.0], target: [0.0, 0.0, 0.0], up: [0.0, 1.0, 0.0] }"},
        {R"(["set_fov",500])", "SetFov(500.0)"},
        {R"(["lit_sun",90,0])", "SetSunDirection { azimuth_deg: 90.0, elevation_deg: 0.0 }"},
        {R"(["set_observation",2016,12,31,23,59,60.5,46.5,7.5])",
         "SetObservation { year: 2016, month: 12, day: 31, hour: 23, minute: 59, second: 60.5, latitude_deg: 46.5, "
         "longitude_deg: 7.5, height_m: 0.0 }"},
        {R"({"cmd":"lit_ibl","path":"sky.hdr","intensity":-2})", "SetIbl { path: \"sky.hdr\", intensity: -2.0 }"},
        {R"(["set_z_scale",2])", "SetZScale(2.0)"},
        // The path is resolved below the output folder (see snapshot_path_test).
        {R"(["snapshot","../out.png",1920])", "error: snapshot_rejected: path outside the output folder: ../out.png"},
        {R"(["close"])", "Quit"},
        {R"({"cmd":"save_bundle","path":"a.bundle","name":"scene"})",
         "SaveBundle { path: \"a.bundle\", name: Some(\"scene\") }"},
        {R"(["load_bundle","a.bundle"])", "LoadBundle { path: \"a.bundle\" }"},
        {R"(["load_terrain","good.tif"])", "LoadTerrain(\"good.tif\")"},
        {R"(["set_terrain_camera",10])",
         "SetTerrainCamera { phi_deg: 10.0, theta_deg: 45.0, radius: 1000.0, fov_deg: 55.0, target: None }"},
        {R"({"cmd":"set_terrain_sun","source":"SOLAR_TIME"})",
         "error: terrain sun source must be 'manual_angles' or 'solar_time'"},
        {R"({"cmd":"set_terrain","ambient":0.25})",
         "SetTerrain { phi: None, theta: None, radius: None, fov: None, sun_azimuth: None, sun_elevation: None, "
         "sun_intensity: None, ambient: Some(0.25), zscale: None, shadow: None, background: None, "
         "water_level: None, water_color: None, target: None }"},
        {R"({"cmd":"set_terrain_scatter","batches":[{},{"wind":{"enabled":true,"speed":-1}},)"
         R"({"wind":{"enabled":true,"speed":-2}}]})",
         "error: scatter batch 1: wind speed must be >= 0"},
        {R"(["clear_terrain_scatter"])", "ClearTerrainScatter"},
        {R"(["get_terrain_params"])", "GetTerrainParams"},
        {R"(["get_terrain_volumetrics_report"])", "nothing"},
        {R"({"cmd":"set_terrain_pbr","exposure":2,"height_ao":{},"sun_visibility":{"mode":null}})",
         "SetTerrainPbr { enabled: None, hdr_path: None, ibl_intensity: None, hdr_rotate_deg: None, "
         "shadow_technique: None, shadow_map_res: None, exposure: Some(2.0), msaa: None, normal_strength: None, "
         "height_ao: Some(ViewerHeightAoConfig { enabled: false, directions: 6, steps: 16, max_distance: 200.0, "
         "strength: 1.0, resolution_scale: 0.5 }), sun_visibility: Some(ViewerSunVisConfig { enabled: false, "
         "mode: \"soft\", samples: 4, steps: 24, max_distance: 400.0, softness: 1.0, bias: 0.01, "
         "resolution_scale: 0.5 }), materials: None, vector_overlay: None, tonemap: None, dof: None, "
         "motion_blur: None, lens_effects: None, denoise: None, volumetrics: None, sky: None, debug_mode: None }"},
        {R"(["load_overlay","a","b.png",[0,1,2,3],0.5,2])",
         "LoadOverlay { name: \"a\", path: \"b.png\", extent: Some([0.0, 1.0, 2.0, 3.0]), opacity: Some(0.5), "
         "z_order: Some(2) }"},
        {R"(["remove_overlay",3])", "RemoveOverlay { id: 3 }"},
        {R"(["set_overlay_visible",3,true])", "SetOverlayVisible { id: 3, visible: true }"},
        {R"(["set_overlay_opacity",3,0.25])", "SetOverlayOpacity { id: 3, opacity: 0.25 }"},
        {R"(["set_global_overlay_opacity",1])", "SetGlobalOverlayOpacity { opacity: 1.0 }"},
        {R"(["set_overlays_enabled",false])", "SetOverlaysEnabled { enabled: false }"},
        {R"(["set_overlay_solid",true])", "SetOverlaySolid { solid: true }"},
        {R"(["set_overlay_preserve_colors",true])", "SetOverlayPreserveColors { preserve_colors: true }"},
        {R"(["list_overlays"])", "ListOverlays"},
        {R"(["add_vector_overlay",5,"roads",[[1,2,3,0,0,0,1,9]],[0,0,0],"lines",true,1,0.5,0.2,3,4,-1])",
         "AddVectorOverlay { id: Some(5), name: \"roads\", vertices: [ViewerVectorVertex { position: [1.0, 2.0, 3.0], "
         "color: [0.0, 0.0, 0.0, 1.0], feature_id: 9 }], indices: [0, 0, 0], primitive: \"lines\", drape: true, "
         "drape_offset: 1.0, opacity: 0.5, depth_bias: 0.2, line_width: 3.0, point_size: 4.0, z_order: -1 }"},
        {R"(["remove_vector_overlay",4])", "RemoveVectorOverlay { id: 4 }"},
        {R"(["set_vector_overlay_visible",4,false])", "SetVectorOverlayVisible { id: 4, visible: false }"},
        {R"(["set_vector_overlay_opacity",4,0.5])", "SetVectorOverlayOpacity { id: 4, opacity: 0.5 }"},
        {R"(["list_vector_overlays"])", "ListVectorOverlays"},
        {R"(["set_vector_overlays_enabled",true])", "SetVectorOverlaysEnabled { enabled: true }"},
        {R"(["set_global_vector_overlay_opacity",0.75])", "SetGlobalVectorOverlayOpacity { opacity: 0.75 }"},
        {R"({"cmd":"load_point_cloud","path":"a.laz","color_mode":"RGB"})",
         "LoadPointCloud { path: \"a.laz\", point_size: 5.0, max_points: 5000000, color_mode: Some(\"RGB\") }"},
        {R"(["clear_point_cloud"])", "ClearPointCloud"},
        {R"({"cmd":"set_point_cloud_params","point_size":-3,"radius":2})",
         "SetPointCloudParams { point_size: Some(-3.0), visible: None, color_mode: None, phi: None, theta: None, "
         "radius: Some(2.0) }"},
        {R"({"cmd":"add_label","text":"Peak","world_pos":[1,2,3],"small_caps":true})",
         "AddLabel { id: None, text: \"Peak\", world_pos: [1.0, 2.0, 3.0], size: None, color: None, "
         "halo_color: None, halo_width: None, priority: None, min_zoom: None, max_zoom: None, offset: None, "
         "rotation: None, underline: None, small_caps: Some(true), leader: None, horizon_fade_angle: None }"},
        {R"(["add_line_label",3,"River",[[0,0,0]]])",
         "AddLineLabel { id: Some(3), text: \"River\", polyline: [[0.0, 0.0, 0.0]], size: None, color: None, "
         "halo_color: None, halo_width: None, priority: None, placement: None, repeat_distance: None, "
         "min_zoom: None, max_zoom: None }"},
        {R"(["remove_label",3])", "RemoveLabel { id: 3 }"},
        {R"(["clear_labels"])", "ClearLabels"},
        {R"(["set_labels_enabled",false])", "SetLabelsEnabled { enabled: false }"},
        {R"(["load_label_atlas","a.png","m.json"])",
         "LoadLabelAtlas { atlas_png_path: \"a.png\", metrics_json_path: \"m.json\" }"},
        {R"(["set_label_zoom",1.5])", "SetLabelZoom { zoom: 1.5 }"},
        {R"(["set_max_visible_labels",0])", "SetMaxVisibleLabels { max: 0 }"},
        {R"({"cmd":"add_curved_label","text":"Ridge","polyline":[],"center_on_path":false,"tracking":0.1})",
         "AddCurvedLabel { id: None, text: \"Ridge\", polyline: [], size: None, color: None, halo_color: None, "
         "halo_width: None, priority: None, tracking: Some(0.1), center_on_path: false }"},
        {R"({"cmd":"add_callout","id":2,"text":"Here","anchor":[1,2,3],"text_color":[1,0,0,1]})",
         "AddCallout { id: Some(2), text: \"Here\", anchor: [1.0, 2.0, 3.0], offset: None, background_color: None, "
         "border_color: None, border_width: None, corner_radius: None, padding: None, text_size: None, "
         "text_color: Some([1.0, 0.0, 0.0, 1.0]) }"},
        {R"(["remove_callout",2])", "RemoveCallout { id: 2 }"},
        {R"(["set_label_typography"])",
         "SetLabelTypography { tracking: None, kerning: None, line_height: None, word_spacing: None }"},
        {R"(["set_declutter_algorithm","greedy",null,100])",
         "SetDeclutterAlgorithm { algorithm: \"greedy\", seed: None, max_iterations: Some(100) }"},
        {R"({"cmd":"pick_at","x":10,"y":20,"shift":true})", "PickAt { x: 10, y: 20, shift: true, ctrl: false }"},
        {R"(["poll_pick_events"])", "nothing"},
        {R"(["update_labels"])", "UpdateLabels"},
        {R"(["set_lasso_mode",true])", "SetLassoMode { enabled: true }"},
        {R"(["get_lasso_state"])", "nothing"},
        {R"(["clear_selection"])", "ClearSelection"},
        {R"({"cmd":"set_scene_review_state","state":{"review_layers":[{"id":"a"},{"id":"b","scatter_batches":)"
         R"([{},{"wind":{"enabled":true,"speed":-1}}]}]}})",
         "error: review layer 1: scatter batch 1: wind speed must be >= 0"},
        {R"(["list_scene_variants"])", "nothing"},
        {R"(["list_review_layers"])", "nothing"},
        {R"(["get_active_scene_variant"])", "nothing"},
        {R"({"cmd":"apply_scene_variant","variant_id":"dusk"})", "ApplySceneVariant { variant_id: \"dusk\" }"},
        {R"(["set_review_layer_visible","roads",false])",
         "SetReviewLayerVisible { layer_id: \"roads\", visible: false }"},
        {R"({"cmd":"set_oit_enabled","enabled":true,"mode":"wboit"})", "SetOitEnabled { enabled: true, mode: \"wboit\" }"},
        {R"(["get_oit_mode"])", "GetOitMode"},
        {R"(["set_taa_enabled",true])", "SetTaaEnabled { enabled: true }"},
        {R"(["get_taa_status"])", "GetTaaStatus"},
        {R"(["set_taa_params",0.9])", "SetTaaParams { history_weight: Some(0.9), jitter_scale: None, enable_jitter: None }"},
        {R"(["poll_pending_bundle_save"])", "nothing"},
        {R"(["poll_pending_bundle_load"])", "nothing"},
    };
    // This has to stop the test rather than just record a failure: the loop runs to kCommandCount
    // and would read past the end of a shorter table.
    ASSERT_EQ(std::size(cases), kCommandCount);
    // The installed check returns no message for any path, and the load_terrain row expects its
    // command with this check in place.
    text_commands::set_terrain_path_check([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const Case& c = cases[i];
        auto request = decode_ipc_request(c.text);
        // Stops before the request is dereferenced below, and prints the row's text because the
        // loop index alone says little.
        ASSERT_TRUE(request.ok()) << c.text << ": " << request.error();
        // Catches a row out of order as well as a name that decodes to the wrong command.
        EXPECT_EQ(request->command, i) << c.text;
        // The helper decodes the text a second time, so this comparison does not depend on the
        // request decoded above.
        EXPECT_EQ(translated(c.text), c.expected) << c.text;
    }
    // An empty check replaces the lambda, which would otherwise stay in force for later tests in
    // the same process.
    text_commands::set_terrain_path_check({});
}

// Covers errors found inside one record, errors that only show when records are compared, and a
// state that passes both.
TEST(IpcRequestTranslation, SceneReviewStatesAreMappedThenValidated) {
    // The prefix tells where the bad batch sits: here base_state and index 0, while a batch inside
    // a layer is reported under "review layer N".
    EXPECT_EQ(translated(R"({"cmd":"set_scene_review_state","state":{"base_state":{"scatter_batches":)"
                         R"([{"wind":{"enabled":true,"speed":-1}}]}}})"),
              "error: base_state: scatter batch 0: wind speed must be >= 0");
    // Each layer is acceptable alone; the error arises only from comparing the ids of the two.
    EXPECT_EQ(translated(R"({"cmd":"set_scene_review_state","state":{"review_layers":[{"id":"a"},{"id":"a"}]}})"),
              "error: Duplicate review layer ID: a");
    // No variants are sent, so the active id has nothing to match.
    EXPECT_EQ(translated(R"({"cmd":"set_scene_review_state","state":{"active_variant_id":"dusk"}})"),
              "error: active_variant_id 'dusk' does not match any variant");
    // Every reference resolves here: the variant dusk lists the layer roads, which exists, and the
    // active id names dusk.
    auto request = decode_ipc_request(
        R"({"cmd":"set_scene_review_state","state":{"review_layers":[{"id":"roads","scatter_batches":[{}]}],)"
        R"("variants":[{"id":"dusk","active_layer_ids":["roads"]}],"active_variant_id":"dusk"}})");
    ASSERT_TRUE(request.ok()) << request.error();
    auto result = ipc_request_to_viewer_cmd(*request);
    // The error may be read only when the result failed, so the message picks "nothing" for a
    // success that holds no command.
    ASSERT_TRUE(result.ok() && result->has_value()) << (result.ok() ? "nothing" : result.error());
    // The pointer leads into the variant held by result, so it is valid only while result lives
    // unchanged; it is null if another command came out.
    const auto* command = std::get_if<commands::cmd::SetSceneReviewState>(&**result);
    ASSERT_NE(command, nullptr);
    // The sizes are asserted before the elements are indexed, since an empty vector would make the
    // reads below invalid.
    ASSERT_EQ(command->state.review_layers.size(), 1u);
    ASSERT_EQ(command->state.review_layers[0].scatter_batches.size(), 1u);
    // The batch was sent as {}, so this colour can only be a default filled in on the way.
    EXPECT_EQ(command->state.review_layers[0].scatter_batches[0].color, (std::array<float, 4>{0.85f, 0.85f, 0.85f, 1.0f}));
    // Comparing against an optional makes an unset id fail the check instead of being
    // dereferenced.
    EXPECT_EQ(command->state.active_variant_id, std::optional<std::string>("dusk"));
}

// Separates a record sent empty, which is present with its defaults, from a record not sent, which
// stays unset.
TEST(IpcRequestTranslation, ShadingRecordsTakeTheirDefaultsAndTheCommandOwnsItsCopies) {
    // The sky is blank, the first volume is blank and the second gives only its preset, so each
    // default checked below has a field that was left out. The path gives the ownership check a
    // string to follow.
    auto request = decode_ipc_request(
        R"({"cmd":"set_terrain_pbr","sky":{},"volumetrics":{"density_volumes":[{},{"preset":"x"}]},)"
        R"("hdr_path":"sky.hdr"})");
    ASSERT_TRUE(request.ok()) << request.error();
    auto result = ipc_request_to_viewer_cmd(*request);
    // The order matters: has_value is reached through the result, which is allowed only once ok
    // has held.
    ASSERT_TRUE(result.ok() && result->has_value());
    // The request may go away; the command keeps what it was given.
    request = decode_ipc_request(R"(["get_stats"])");
    // Every read from here on comes after request was overwritten, so a command that merely
    // pointed into the request's strings or vectors would be reading storage that is gone.
    const auto* pbr = std::get_if<commands::cmd::SetTerrainPbr>(&**result);
    ASSERT_NE(pbr, nullptr);
    EXPECT_EQ(pbr->hdr_path, std::optional<std::string>("sky.hdr"));
    ASSERT_TRUE(pbr->sky.has_value());
    // Sending the record does not switch the sky on. The next check expects true, so the defaults
    // are set per field and are not simply zero.
    EXPECT_FALSE(pbr->sky->enabled);
    EXPECT_TRUE(pbr->sky->aerial_perspective);
    ASSERT_TRUE(pbr->volumetrics.has_value());
    ASSERT_EQ(pbr->volumetrics->density_volumes.size(), 2u);
    const auto& first = pbr->volumetrics->density_volumes[0];
    EXPECT_EQ(first.preset, "valley_fog");
    EXPECT_EQ(first.size, (std::array<float, 3>{128.0f, 64.0f, 128.0f}));
    EXPECT_EQ(first.resolution, (std::array<std::uint32_t, 3>{64, 32, 64}));
    // The preset sent replaces the default and passes through as given, while the wind left out of
    // the same volume still gets its default.
    EXPECT_EQ(pbr->volumetrics->density_volumes[1].preset, "x");
    EXPECT_EQ(pbr->volumetrics->density_volumes[1].wind, (std::array<float, 3>{0.25f, 1.0f, 0.0f}));
    // Neither record was in the request, so both stay empty instead of being filled with defaults
    // as the sky was.
    EXPECT_FALSE(pbr->dof.has_value());
    EXPECT_FALSE(pbr->tonemap.has_value());
}

}  // namespace
}  // namespace qv::viewer::ipc::protocol
