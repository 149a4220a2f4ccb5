// The viewer's share of a scene review: the preset's values and
// terrain-shading update, and the review labels of a committed review.
#include "viewer/core/scene_review_presets.hpp"
#include "viewer/core/labels_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

terrain::ViewerTerrainScene* scene_of(std::optional<terrain::ViewerTerrainScene>& slot) {
    return slot ? &*slot : nullptr;
}

}  // namespace

void Viewer::apply_scene_review_preset(const json::Value* preset) {
    if (!preset && !review_preset_undo_) return;
    // The terrain's camera and the one input moves are one camera: the
    // values the preset leaves alone are the ones input left, and input
    // carries on from the stored ones.
    terrain_->pull_camera_from_input();
    terrain::ViewerTerrainScene* scene = scene_of(terrain_->scene());
    // The previous preset is taken back first: a preset overlays the scene
    // as it was without the review's earlier one, not what that one left.
    if (review_preset_undo_) undo_scene_preset(*review_preset_undo_, scene, sky_->settings());
    review_preset_undo_.reset();
    if (preset) review_preset_undo_ = apply_scene_preset_with_undo(scene, sky_->settings(), *preset);
    terrain_->publish_camera();
}

Result<void, std::string> Viewer::apply_scene_review_pbr_preset(const json::Value* preset) {
    return apply_pbr_preset_to(scene_of(terrain_->scene()), preset);
}

std::vector<std::uint64_t> Viewer::install_review_labels(std::vector<scene_review::StagedReviewLabel> staged) {
    return scene_review::install_review_labels(labels_->store(), std::move(staged));
}

}  // namespace qv::viewer
