// The terrain scene's raster overlays: the stack made on first need and the
// staging and installation of a scene review's stacks.
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

// A failed creation leaves the optional empty, so the next call tries again. The pointer refers to
// the scene's own member.
Result<OverlayStack*> ViewerTerrainScene::ensure_overlay_stack() {
    if (!overlay_stack_) {
        auto stack = OverlayStack::create(device_, queue_);
        if (!stack) return unexpected(std::move(stack).error());
        overlay_stack_.emplace(std::move(*stack));
    }
    return &*overlay_stack_;
}

Result<std::pair<OverlayStack, std::vector<std::uint32_t>>> ViewerTerrainScene::stage_review_raster_replacement(
    const std::vector<std::uint32_t>& removed_ids, std::vector<OverlayLayer> replacements) const {
    auto staged = [&]() -> Result<std::pair<OverlayStack, std::vector<std::uint32_t>>> {
        if (overlay_stack_) return overlay_stack_->stage_replacement(removed_ids, std::move(replacements));
        // With no live stack, a temporary empty one does the staging: removed_ids match nothing
        // and the scene itself stays unchanged.
        auto empty = OverlayStack::create(device_, queue_);
        if (!empty) return unexpected(std::move(empty).error());
        return empty->stage_replacement(removed_ids, std::move(replacements));
    }();
    if (!staged) return staged;
    // Building now lets a texture failure surface while the live stack is still installed, since
    // the commit has no way to report one.
    if (terrain_) QV_TRY(staged->first.build_composite(terrain_->width, terrain_->height));
    return staged;
}

void ViewerTerrainScene::commit_review_stacks(OverlayStack raster, VectorOverlayStack vector) {
    // Read before raster is moved from on the next line. If no layer is visible, this turns
    // overlays off.
    pbr_config_.overlays_enabled = raster.has_visible_layers();
    overlay_stack_.emplace(std::move(raster));
    vector_overlay_stack_.emplace(std::move(vector));
}

}  // namespace qv::viewer::terrain
