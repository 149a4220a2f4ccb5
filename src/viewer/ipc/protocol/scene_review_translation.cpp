/*
 * Tests a request against the three scene-review record types and builds the matching viewer
 * command, giving an empty outer optional when none fits.
 */
#include "viewer/ipc/protocol/request_translation.hpp"

#include "viewer/commands/fields_from.hpp"

namespace qv::viewer::ipc::protocol::translate::scene_review {

std::optional<Translation> to_viewer_cmd(const IpcRequest& request) {
    const auto& m = request.members;
    if (auto r = std::get_if<requests::SetSceneReviewState>(&m)) {
        // The state is the one part that can be refused here: a failed mapping returns its error
        // inside a filled optional, so the caller sees a refusal and not an unmatched request.
        auto state = ipc_records::translate::scene_review::map_scene_review_state(r->state);
        if (!state) return Translation{unexpected(std::move(state).error())};
        return Translation{std::optional<commands::ViewerCmd>{commands::ViewerCmd{commands::cmd::SetSceneReviewState{std::move(state).value()}}}};
    }
    if (auto r = std::get_if<requests::ApplySceneVariant>(&m))
        return Translation{std::optional<commands::ViewerCmd>{commands::ViewerCmd{commands::fields_from<commands::cmd::ApplySceneVariant>(*r)}}};
    if (auto r = std::get_if<requests::SetReviewLayerVisible>(&m))
        return Translation{std::optional<commands::ViewerCmd>{commands::ViewerCmd{commands::fields_from<commands::cmd::SetReviewLayerVisible>(*r)}}};
    return std::nullopt;
}

}  // namespace qv::viewer::ipc::protocol::translate::scene_review
