#include "viewer/ipc/protocol/request_translation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::viewer::ipc {
namespace {

// "nothing", "error: <text>", or the viewer command's diagnostic form.
std::string translated(std::string_view text) {
    auto request = decode_ipc_request(text);
    if (!request) return "undecoded: " + request.error();
    auto result = ipc_request_to_viewer_cmd(*request);
    if (!result) return "error: " + result.error();
    if (!*result) return "nothing";
    return diagnostic_text(**result);
}

TEST(IpcRequestTranslation, EachDecodedCommandBecomesItsViewerCommand) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"(["get_stats"])", "nothing"},
        {R"(["poll_pick_events"])", "nothing"},
        {R"(["get_lasso_state"])", "nothing"},
        {R"(["list_scene_variants"])", "nothing"},
        {R"(["list_review_layers"])", "nothing"},
        {R"(["get_active_scene_variant"])", "nothing"},
        {R"(["poll_pending_bundle_save"])", "nothing"},
        {R"(["poll_pending_bundle_load"])", "nothing"},
        {R"(["get_terrain_volumetrics_report"])", "error: Unhandled IPC request: GetTerrainVolumetricsReport"},
        {R"(["close"])", "Quit"},
        {R"(["clear_terrain_scatter"])", "ClearTerrainScatter"},
        {R"(["get_terrain_params"])", "GetTerrainParams"},
        {R"(["list_overlays"])", "ListOverlays"},
        {R"(["list_vector_overlays"])", "ListVectorOverlays"},
        {R"(["clear_point_cloud"])", "ClearPointCloud"},
        {R"(["clear_labels"])", "ClearLabels"},
        {R"(["update_labels"])", "UpdateLabels"},
        {R"(["clear_selection"])", "ClearSelection"},
        {R"(["get_oit_mode"])", "GetOitMode"},
        {R"(["get_taa_status"])", "GetTaaStatus"},
        {R"(["load_overlay","a","b.png",[0,1,2,3],0.5,2])",
         "LoadOverlay { name: \"a\", path: \"b.png\", extent: Some([0.0, 1.0, 2.0, 3.0]), opacity: Some(0.5), "
         "z_order: Some(2) }"},
        {R"({"cmd":"load_overlay","name":"a","path":"b.png"})",
         "LoadOverlay { name: \"a\", path: \"b.png\", extent: None, opacity: None, z_order: None }"},
        {R"(["remove_overlay",3])", "RemoveOverlay { id: 3 }"},
        {R"(["set_overlay_visible",3,true])", "SetOverlayVisible { id: 3, visible: true }"},
        {R"(["set_overlay_opacity",3,0.25])", "SetOverlayOpacity { id: 3, opacity: 0.25 }"},
        {R"(["set_global_overlay_opacity",1])", "SetGlobalOverlayOpacity { opacity: 1.0 }"},
        {R"(["set_overlays_enabled",false])", "SetOverlaysEnabled { enabled: false }"},
        {R"(["set_overlay_solid",true])", "SetOverlaySolid { solid: true }"},
        {R"(["set_overlay_preserve_colors",true])", "SetOverlayPreserveColors { preserve_colors: true }"},
        {R"(["remove_vector_overlay",4])", "RemoveVectorOverlay { id: 4 }"},
        {R"(["set_vector_overlay_visible",4,false])", "SetVectorOverlayVisible { id: 4, visible: false }"},
        {R"(["set_vector_overlay_opacity",4,0.5])", "SetVectorOverlayOpacity { id: 4, opacity: 0.5 }"},
        {R"(["set_vector_overlays_enabled",true])", "SetVectorOverlaysEnabled { enabled: true }"},
        {R"(["set_global_vector_overlay_opacity",0.75])", "SetGlobalVectorOverlayOpacity { opacity: 0.75 }"},
        {R"({"cmd":"apply_scene_variant","variant_id":"dusk"})", "ApplySceneVariant { variant_id: \"dusk\" }"},
        {R"(["set_review_layer_visible","roads",false])",
         "SetReviewLayerVisible { layer_id: \"roads\", visible: false }"},
        {R"(["set_review_layer_visible","roads"])",
         "undecoded: invalid length 1, expected struct variant IpcRequest::SetReviewLayerVisible with 2 elements"},
    };
    for (const Case& c : cases) EXPECT_EQ(translated(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace qv::viewer::ipc
