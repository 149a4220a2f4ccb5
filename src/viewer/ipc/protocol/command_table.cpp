#include "viewer/ipc/protocol/command_table.hpp"

#include <array>

namespace qv::viewer::ipc {

namespace {

struct Entry {
    std::string_view name;
    std::string_view alternative;
};

constexpr std::array<Entry, kCommandCount> kCommands{{
    {"get_stats", "GetStats"},
    {"load_obj", "LoadObj"},
    {"load_gltf", "LoadGltf"},
    {"set_transform", "SetTransform"},
    {"cam_lookat", "CamLookat"},
    {"set_fov", "SetFov"},
    {"lit_sun", "LitSun"},
    {"set_observation", "SetObservation"},
    {"lit_ibl", "LitIbl"},
    {"set_z_scale", "SetZScale"},
    {"snapshot", "Snapshot"},
    {"close", "Close"},
    {"save_bundle", "SaveBundle"},
    {"load_bundle", "LoadBundle"},
    {"load_terrain", "LoadTerrain"},
    {"set_terrain_camera", "SetTerrainCamera"},
    {"set_terrain_sun", "SetTerrainSun"},
    {"set_terrain", "SetTerrain"},
    {"set_terrain_scatter", "SetTerrainScatter"},
    {"clear_terrain_scatter", "ClearTerrainScatter"},
    {"get_terrain_params", "GetTerrainParams"},
    {"get_terrain_volumetrics_report", "GetTerrainVolumetricsReport"},
    {"set_terrain_pbr", "SetTerrainPbr"},
    {"load_overlay", "LoadOverlay"},
    {"remove_overlay", "RemoveOverlay"},
    {"set_overlay_visible", "SetOverlayVisible"},
    {"set_overlay_opacity", "SetOverlayOpacity"},
    {"set_global_overlay_opacity", "SetGlobalOverlayOpacity"},
    {"set_overlays_enabled", "SetOverlaysEnabled"},
    {"set_overlay_solid", "SetOverlaySolid"},
    {"set_overlay_preserve_colors", "SetOverlayPreserveColors"},
    {"list_overlays", "ListOverlays"},
    {"add_vector_overlay", "AddVectorOverlay"},
    {"remove_vector_overlay", "RemoveVectorOverlay"},
    {"set_vector_overlay_visible", "SetVectorOverlayVisible"},
    {"set_vector_overlay_opacity", "SetVectorOverlayOpacity"},
    {"list_vector_overlays", "ListVectorOverlays"},
    {"set_vector_overlays_enabled", "SetVectorOverlaysEnabled"},
    {"set_global_vector_overlay_opacity", "SetGlobalVectorOverlayOpacity"},
    {"load_point_cloud", "LoadPointCloud"},
    {"clear_point_cloud", "ClearPointCloud"},
    {"set_point_cloud_params", "SetPointCloudParams"},
    {"add_label", "AddLabel"},
    {"add_line_label", "AddLineLabel"},
    {"remove_label", "RemoveLabel"},
    {"clear_labels", "ClearLabels"},
    {"set_labels_enabled", "SetLabelsEnabled"},
    {"load_label_atlas", "LoadLabelAtlas"},
    {"set_label_zoom", "SetLabelZoom"},
    {"set_max_visible_labels", "SetMaxVisibleLabels"},
    {"add_curved_label", "AddCurvedLabel"},
    {"add_callout", "AddCallout"},
    {"remove_callout", "RemoveCallout"},
    {"set_label_typography", "SetLabelTypography"},
    {"set_declutter_algorithm", "SetDeclutterAlgorithm"},
    {"pick_at", "PickAt"},
    {"poll_pick_events", "PollPickEvents"},
    {"update_labels", "UpdateLabels"},
    {"set_lasso_mode", "SetLassoMode"},
    {"get_lasso_state", "GetLassoState"},
    {"clear_selection", "ClearSelection"},
    {"set_scene_review_state", "SetSceneReviewState"},
    {"list_scene_variants", "ListSceneVariants"},
    {"list_review_layers", "ListReviewLayers"},
    {"get_active_scene_variant", "GetActiveSceneVariant"},
    {"apply_scene_variant", "ApplySceneVariant"},
    {"set_review_layer_visible", "SetReviewLayerVisible"},
    {"set_oit_enabled", "SetOitEnabled"},
    {"get_oit_mode", "GetOitMode"},
    {"set_taa_enabled", "SetTaaEnabled"},
    {"get_taa_status", "GetTaaStatus"},
    {"set_taa_params", "SetTaaParams"},
    {"poll_pending_bundle_save", "PollPendingBundleSave"},
    {"poll_pending_bundle_load", "PollPendingBundleLoad"},
}};

}  // namespace

std::string_view command_name(std::size_t index) { return kCommands.at(index).name; }

std::string_view alternative_name(std::size_t index) { return kCommands.at(index).alternative; }

std::optional<std::size_t> find_command(std::string_view name) {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (kCommands[i].name == name) return i;
    }
    return std::nullopt;
}

std::string unknown_command_text(std::string_view name) {
    std::string out = "unknown variant `";
    out += name;
    out += "`, expected one of ";
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (i != 0) out += ", ";
        out += '`';
        out += kCommands[i].name;
        out += '`';
    }
    return out;
}

std::string discriminant_text(std::size_t index) { return "Discriminant(" + std::to_string(index) + ")"; }

}  // namespace qv::viewer::ipc
