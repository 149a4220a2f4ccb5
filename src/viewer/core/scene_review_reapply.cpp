// The re-application of the installed scene review, as one transaction.
// Everything that can fail comes first: the effective content, the check of
// every world coordinate against the render frame the next frame will draw
// in, the staging of the labels, raster overlays (their decoded sizes
// summed from the headers before any is decoded) and vector overlays, their
// picking structures and the scatter, and the preset's terrain shading
// (which changes nothing when refused). Only then is it all committed, and the
// commit cannot fail, so a failure leaves the viewer exactly as it was and
// the registry's applied ids always name what the last success installed.
#include <optional>

#include "foundation/json/json_value.hpp"
#include "viewer/core/vector_layer_config.hpp"
#include "viewer/core/labels_manager.hpp"
#include "viewer/core/scene_review_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/scene_review/effective_state.hpp"
#include "viewer/scene_review/injected_failure.hpp"
#include "viewer/scene_review/review_labels.hpp"
#include "viewer/scene_review/review_rasters.hpp"
#include "viewer/scene_review/review_layer_bvhs.hpp"
#include "viewer/scene_review/scene_preset.hpp"
#include "viewer/terrain/terrain_values.hpp"

namespace qv::viewer {

namespace {

using terrain::OverlayStack;
using terrain::VectorOverlayStack;

// The frame origin once the preset's terrain camera is stored. The values
// are checked as given (the store clamps them later), each one the preset
// leaves out taken from the terrain, with the terrain's target.
Result<foundation::math::DVec3, std::string> origin_for_preset_camera(const camera::RenderFrameAnchor& frame,
                                                          const terrain::TerrainValues& t, const foundation::json::Value& preset) {
    const scene_review::ReviewCameraValues camera = scene_review::resolve_review_camera(preset);
    const foundation::math::DVec3 target{t.cam_target[0], t.cam_target[1], t.cam_target[2]};
    const auto checked = terrain::validate_camera_state(
        frame, target, camera.phi_deg.value_or(t.cam_phi_deg), camera.theta_deg.value_or(t.cam_theta_deg),
        camera.radius.value_or(t.cam_radius), camera.fov_deg.value_or(t.cam_fov_deg));
    if (const auto* error = std::get_if<camera::CameraFrameError>(&checked)) return unexpected(error->text());
    return std::get<camera::RenderFrameAnchor>(checked).origin;
}

std::optional<std::string> check_vector_vertices(const camera::RenderFrameAnchor& frame,
                                                 const std::vector<commands::ViewerVectorOverlayLayerConfig>& overlays) {
    for (const auto& overlay : overlays)
        for (const auto& vertex : overlay.vertices)
            if (auto error = camera::check_frame_point(frame, camera::CoordRole::Content, foundation::math::from_array(vertex.position)))
                return error->text();
    return std::nullopt;
}

// What the terrain scene holds after the commit, with the ids of what this
// re-application adds.
struct StagedSceneContent {
    OverlayStack raster;
    std::vector<std::uint32_t> raster_ids;
    VectorOverlayStack vector;
    std::vector<std::uint32_t> vector_ids;
    std::vector<render::picking::LayerBvhData> pick_layers;
    std::vector<terrain::TerrainScatterBatch> scatter;
};

// The scene's stacks with the previous review's layers replaced by the
// effective ones (layers the overlay commands added stay), and the scatter.
Result<StagedSceneContent, std::string> stage_scene_content(const terrain::ViewerTerrainScene& scene,
                                                            const commands::ViewerSceneBaseStateConfig& effective,
                                                            const scene_review::ViewerSceneReviewRegistry& registry,
                                                            std::vector<terrain::VectorOverlayLayer> vector_layers,
                                                            const foundation::math::DVec3& origin) {
    auto images = scene_review::load_review_rasters(effective.raster_overlays);
    if (!images) return unexpected("review raster staging failed: " + images.error());
    auto raster = scene.stage_review_raster_replacement(registry.applied_raster_overlay_ids, std::move(*images));
    if (!raster) return unexpected("review raster staging failed: " + raster.error().display());
    if (auto injected = scene_review::scene_review_injected_failure("after_raster_composite"); !injected)
        return unexpected(injected.error());

    auto vector = scene.stage_review_vector_replacement(registry.applied_vector_overlay_ids, std::move(vector_layers),
                                                        origin);
    if (!vector) return unexpected("review vector staging failed: " + vector.error().display());
    if (auto injected = scene_review::scene_review_injected_failure("after_vector_allocation"); !injected)
        return unexpected(injected.error());
    auto pick_layers = scene_review::collect_review_layer_bvhs(vector->first.layers(), vector->second);

    auto scatter = scene.stage_scatter_batches_from_configs(effective.scatter_batches);
    if (!scatter) return unexpected("Failed to stage review scatter batches: " + scatter.error().full_text());

    return StagedSceneContent{std::move(raster->first), std::move(raster->second), std::move(vector->first),
                              std::move(vector->second), std::move(pick_layers), std::move(*scatter)};
}

}  // namespace

Result<void, std::string> Viewer::reapply_scene_review_state() {
    scene_review::ViewerSceneReviewRegistry& registry = scene_review_->registry();
    auto effective = scene_review::effective_review_state(registry);
    if (!effective) return unexpected(std::move(effective).error());
    std::optional<foundation::json::Value> preset;
    if (effective->preset) {
        auto parsed = scene_review::parse_object_text(*effective->preset);
        if (!parsed) return unexpected(std::move(parsed).error());
        preset = std::move(*parsed);
    }
    terrain::ViewerTerrainScene* scene = terrain_->scene() ? &*terrain_->scene() : nullptr;

    // The origin the next frame rebases to, moved once more when the
    // preset places the terrain camera elsewhere.
    terrain_->pull_camera_from_input();
    foundation::math::DVec3 origin = prospective_frame_anchor().origin;
    if (scene && preset) {
        if (const terrain::TerrainValues* t = scene->terrain_values()) {
            auto moved = origin_for_preset_camera(anchor_, *t, *preset);
            if (!moved) return unexpected(std::move(moved).error());
            origin = *moved;
        }
    }
    const camera::RenderFrameAnchor frame{origin, anchor_.rebase_distance};
    if (auto error = check_vector_vertices(frame, effective->vector_overlays)) return unexpected(std::move(*error));

    // Staging a label decodes it and checks its world points against the
    // same origin, so the first bad label ends the review before any is added.
    std::vector<scene_review::StagedReviewLabel> labels;
    labels.reserve(effective->labels.size());
    for (const commands::JsonObjectText& text : effective->labels) {
        auto object = scene_review::parse_object_text(text);
        if (!object) return unexpected(std::move(object).error());
        auto staged = scene_review::stage_review_label(*object, origin);
        if (!staged) return unexpected(std::move(staged).error());
        labels.push_back(std::move(*staged));
    }
    if (auto injected = scene_review::scene_review_injected_failure("after_label_staging"); !injected)
        return unexpected(injected.error());

    std::vector<terrain::VectorOverlayLayer> vector_layers;
    vector_layers.reserve(effective->vector_overlays.size());
    for (const auto& overlay : effective->vector_overlays) vector_layers.push_back(vector_layer_from_config(overlay));

    std::optional<StagedSceneContent> staged;
    if (scene) {
        auto content = stage_scene_content(*scene, *effective, registry, std::move(vector_layers), origin);
        if (!content) return unexpected(std::move(content).error());
        staged.emplace(std::move(*content));
    }
    const foundation::json::Value* preset_value = preset ? &*preset : nullptr;
    if (auto pbr = apply_pbr_preset_to(scene, preset_value); !pbr) return pbr;

    // Commit: nothing below can fail.
    for (const std::uint32_t id : registry.applied_vector_overlay_ids) picking_->system().remove_layer_bvh(id);
    std::vector<std::uint32_t> raster_ids;
    std::vector<std::uint32_t> vector_ids;
    if (staged) {
        scene->commit_review_stacks(std::move(staged->raster), std::move(staged->vector));
        scene->scatter().commit(std::move(staged->scatter));
        for (render::picking::LayerBvhData& layer : staged->pick_layers) picking_->register_layer(std::move(layer));
        raster_ids = std::move(staged->raster_ids);
        vector_ids = std::move(staged->vector_ids);
    }
    for (const std::uint64_t id : registry.applied_label_ids) labels_->remove(id);
    std::vector<std::uint64_t> label_ids = scene_review::install_review_labels(labels_->store(), std::move(labels));
    scene_review_->apply_preset(*terrain_, sky_->settings(), preset_value);
    registry.applied_raster_overlay_ids = std::move(raster_ids);
    registry.applied_vector_overlay_ids = std::move(vector_ids);
    registry.applied_label_ids = std::move(label_ids);
    return {};
}

}  // namespace qv::viewer
