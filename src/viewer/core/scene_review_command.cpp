// The scene-review family: installing a review state, switching its
// variant and showing or hiding one of its layers. Each runs as a
// transaction over the viewer's registry; a change that went through is
// published for the remote-control queries, one that failed is said on
// the console and becomes the command's error, with the registry restored.
#include <variant>

#include "viewer/core/scene_review_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/scene_review/review_transaction.hpp"

namespace qv::viewer {

bool SceneReviewManager::handle_cmd(Viewer& viewer, const commands::ViewerCmd& command) {
    using namespace scene_review;
    const ReviewReapply reapply = [&viewer](ViewerSceneReviewRegistry&) { return viewer.reapply_scene_review_state(); };
    ViewerSceneReviewRegistry& registry = viewer.scene_review().registry();
    auto outcome = [&]() -> std::optional<ReviewTransactionResult> {
        if (const auto* c = std::get_if<commands::cmd::SetSceneReviewState>(&command))
            return set_scene_review_state(registry, c->state, reapply);
        if (const auto* c = std::get_if<commands::cmd::ApplySceneVariant>(&command))
            return apply_scene_variant(registry, c->variant_id, reapply);
        if (const auto* c = std::get_if<commands::cmd::SetReviewLayerVisible>(&command))
            return set_review_layer_visible(registry, c->layer_id, c->visible, reapply);
        return std::nullopt;
    }();
    if (!outcome) return false;
    if (outcome->ok()) {
        ipc_state::update_scene_review_state(std::move(*outcome).value());
    } else {
        print_line_err(outcome->error().console_line);
        viewer.reject_command(std::move(*outcome).error().command_error);
    }
    return true;
}

}  // namespace qv::viewer
