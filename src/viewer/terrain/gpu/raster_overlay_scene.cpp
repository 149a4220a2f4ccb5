// The terrain scene's raster overlays: the stack made on first need and the
// installation of a scene review's staged stacks.
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

Result<OverlayStack*> ViewerTerrainScene::ensure_overlay_stack() {
    if (!overlay_stack_) {
        auto stack = OverlayStack::create(device_, queue_);
        if (!stack) return unexpected(std::move(stack).error());
        overlay_stack_.emplace(std::move(*stack));
    }
    return &*overlay_stack_;
}

void ViewerTerrainScene::commit_review_stacks(OverlayStack raster, VectorOverlayStack vector) {
    pbr_config_.overlays_enabled = raster.has_visible_layers();
    overlay_stack_.emplace(std::move(raster));
    vector_overlay_stack_.emplace(std::move(vector));
}

}  // namespace qv::viewer::terrain
