// The viewer's share of a scene review: the preset's values stored into the
// loaded terrain and the sky, each preset taken back before the next.
#include "viewer/core/scene_review_manager.hpp"
#include "viewer/core/terrain_manager.hpp"

namespace qv::viewer {

void SceneReviewManager::apply_preset(TerrainManager& terrain, SkySettings& sky, const foundation::json::Value* preset) {
    if (!preset && !preset_undo_) return;
    // The terrain's camera and the one input moves are one camera: the
    // values the preset leaves alone are the ones input left, and input
    // carries on from the stored ones.
    terrain.pull_camera_from_input();
    terrain::ViewerTerrainScene* scene = terrain.scene() ? &*terrain.scene() : nullptr;
    // The previous preset is taken back first: a preset overlays the scene
    // as it was without the review's earlier one, not what that one left.
    if (preset_undo_) undo_scene_preset(*preset_undo_, scene, sky);
    preset_undo_.reset();
    if (preset) preset_undo_ = apply_scene_preset_with_undo(scene, sky, *preset);
    terrain.publish_camera();
}

}  // namespace qv::viewer
