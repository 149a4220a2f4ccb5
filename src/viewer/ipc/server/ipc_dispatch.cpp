#include "viewer/ipc/server/ipc_dispatch.hpp"

#include <algorithm>
#include <mutex>

#include "foundation/util/console_lines.hpp"
#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/request_translation.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::ipc::server {

namespace {

template <class T>
T locked_copy(ipc_state::Shared<T>& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.value;
}

// Copies what the snapshot holds of one kind, releasing the lock before the
// reply is built.
template <class Pick>
auto scene_review_copy(Pick pick) {
    auto& state = ipc_state::get_scene_review_state();
    std::lock_guard lock(state.mutex);
    return pick(state.value);
}

std::optional<IpcResponse> answer_query(const protocol::IpcRequest& request) {
    const std::string_view name = protocol::command_name(request.command);
    IpcResponse response;
    if (name == "get_stats") {
        response.stats = ipc_state::ipc_stats_copy();
    } else if (name == "get_terrain_volumetrics_report") {
        response.terrain_volumetrics_report = locked_copy(ipc_state::get_terrain_volumetrics_report());
    } else if (name == "poll_pick_events") {
        auto& events = ipc_state::get_pick_events();
        std::vector<render::picking::PickEvent> taken;
        {
            std::lock_guard lock(events.mutex);
            taken.swap(events.value);
        }
        response.pick_events = std::move(taken);
    } else if (name == "get_lasso_state") {
        response.lasso_state = locked_copy(ipc_state::get_lasso_state());
    } else if (name == "list_scene_variants") {
        response.scene_variants = scene_review_copy([](const ipc_state::SceneReviewSnapshot& s) { return s.variants; });
    } else if (name == "list_review_layers") {
        response.review_layers = scene_review_copy([](const ipc_state::SceneReviewSnapshot& s) { return s.review_layers; });
    } else if (name == "get_active_scene_variant") {
        response.active_scene_variant =
            scene_review_copy([](const ipc_state::SceneReviewSnapshot& s) { return s.active_variant_id; });
    } else if (name == "poll_pending_bundle_save") {
        BundleRequestReply bundle;
        if (auto save = ipc_state::take_pending_bundle_save()) {
            bundle = {true, std::move(save->path), std::move(save->name)};
        }
        response.bundle_request = std::move(bundle);
    } else if (name == "poll_pending_bundle_load") {
        BundleRequestReply bundle;
        if (auto path = ipc_state::take_pending_bundle_load()) bundle = {true, std::move(*path), std::nullopt};
        response.bundle_request = std::move(bundle);
    } else {
        return std::nullopt;
    }
    return response;
}

// The unknown-id reply of the two commands checked here first, or nothing
// when the id is published (or the request is of another kind).
std::optional<IpcResponse> precheck_scene_review(const protocol::IpcRequest& request) {
    if (const auto* apply = std::get_if<protocol::requests::ApplySceneVariant>(&request.members)) {
        const bool known = scene_review_copy([&](const ipc_state::SceneReviewSnapshot& s) {
            return std::any_of(s.variants.begin(), s.variants.end(),
                               [&](const ipc_state::SceneVariantSummary& v) { return v.id == apply->variant_id; });
        });
        if (!known) return failure_response("Unknown scene variant: " + apply->variant_id);
    } else if (const auto* layer = std::get_if<protocol::requests::SetReviewLayerVisible>(&request.members)) {
        const bool known = scene_review_copy([&](const ipc_state::SceneReviewSnapshot& s) {
            return std::any_of(s.review_layers.begin(), s.review_layers.end(),
                               [&](const ipc_state::ReviewLayerSummary& l) { return l.id == layer->layer_id; });
        });
        if (!known) return failure_response("Unknown review layer: " + layer->layer_id);
    }
    return std::nullopt;
}

}  // namespace

IpcResponse dispatch_ipc_request(const protocol::IpcRequest& request, const CommandSink& sink,
                                 const protocol::TranslationContext& context) {
    if (auto answer = answer_query(request)) return std::move(*answer);
    if (auto refused = precheck_scene_review(request)) return std::move(*refused);

    protocol::Translation translated = protocol::ipc_request_to_viewer_cmd(request, context);
    if (!translated.ok()) {
        foundation::util::print_line_err("[IPC] Conversion error: " + translated.error());
        return failure_response(std::move(translated).error());
    }
    if (!translated.value().has_value()) return failure_response("Internal error: unhandled special request");

    ipc_state::CommandReply outcome = sink(std::move(*translated.value()));
    if (outcome) {
        foundation::util::print_line_err("[IPC] Command error: " + *outcome);
        return failure_response(std::move(*outcome));
    }
    return success_response_for_request(request);
}

}  // namespace qv::viewer::ipc::server
