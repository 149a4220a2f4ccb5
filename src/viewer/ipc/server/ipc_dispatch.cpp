/*
 * Each request passes through up to four stages, and the first one that produces a reply ends the
 * work: a query answered from published state, an id check, translation to a viewer command, and
 * the sink. Queries come first because they have a reply function here instead of a command to
 * forward. The helpers below hold a mutex just long enough to copy, scan or swap out shared data,
 * so this code holds no lock while the sink runs.
 */
#include "viewer/ipc/server/ipc_dispatch.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/util/console_lines.hpp"
#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/request_translation.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::ipc::server {

namespace {

// The returned copy is built before the guard is destroyed, so it is taken whole under the mutex
// and a later publish does not alter it.
template <class T>
T locked_copy(ipc_state::Shared<T>& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.value;
}

// Copies what the snapshot holds of one kind, releasing the lock before the
// reply is built.
template <class Pick>
auto scene_review_copy(Pick pick) {
    // The plain `auto` return type drops references, so what `pick` selects is held by value
    // before the mutex is released. A pick must not return a pointer or view into the snapshot,
    // which could dangle after that.
    auto& state = ipc_state::get_scene_review_state();
    std::lock_guard lock(state.mutex);
    return pick(state.value);
}

// The replies to the queries the server answers (server_queries.inc).
IpcResponse stats_reply() {
    IpcResponse response;
    response.stats = ipc_state::ipc_stats_copy();
    return response;
}

IpcResponse volumetrics_report_reply() {
    IpcResponse response;
    response.terrain_volumetrics_report = locked_copy(ipc_state::get_terrain_volumetrics_report());
    return response;
}

// Reading the events also empties the shared list, so an event is handed out once: a second query
// with no new picks in between gets an empty array, not a missing member.
IpcResponse pick_events_reply() {
    auto& events = ipc_state::get_pick_events();
    std::vector<render::picking::PickEvent> taken;
    {
        // Swapping with an empty vector takes constant time, so a publisher waits no longer when
        // many events have piled up.
        std::lock_guard lock(events.mutex);
        taken.swap(events.value);
    }
    IpcResponse response;
    response.pick_events = std::move(taken);
    return response;
}

IpcResponse lasso_state_reply() {
    IpcResponse response;
    response.lasso_state = locked_copy(ipc_state::get_lasso_state());
    return response;
}

IpcResponse scene_variants_reply() {
    IpcResponse response;
    response.scene_variants = scene_review_copy([](const ipc_state::SceneReviewSnapshot& s) { return s.variants; });
    return response;
}

IpcResponse review_layers_reply() {
    IpcResponse response;
    response.review_layers = scene_review_copy([](const ipc_state::SceneReviewSnapshot& s) { return s.review_layers; });
    return response;
}

IpcResponse active_scene_variant_reply() {
    IpcResponse response;
    response.active_scene_variant =
        scene_review_copy([](const ipc_state::SceneReviewSnapshot& s) { return s.active_variant_id; });
    return response;
}

// With nothing waiting, the default reply with `pending` false is still stored, so the client gets
// a `bundle_request` object either way.
IpcResponse bundle_save_reply() {
    BundleRequestReply bundle;
    if (auto save = ipc_state::take_pending_bundle_save()) bundle = {true, std::move(save->path), std::move(save->name)};
    IpcResponse response;
    response.bundle_request = std::move(bundle);
    return response;
}

IpcResponse bundle_load_reply() {
    BundleRequestReply bundle;
    if (auto path = ipc_state::take_pending_bundle_load()) bundle = {true, std::move(*path), std::nullopt};
    IpcResponse response;
    response.bundle_request = std::move(bundle);
    return response;
}

// The include expands the macro once per table entry into a case calling that entry's reply
// function, so a new query needs a function of that name visible here. A command outside the table
// gives nothing, which lets the dispatcher go on.
std::optional<IpcResponse> answer_query(const protocol::IpcRequest& request) {
    switch (request.command) {
#define QV_SERVER_QUERY(position, name, Alternative, reply, summary) \
    case position: return reply();
#include "viewer/ipc/protocol/server_queries.inc"
        default: return std::nullopt;
    }
}

// The unknown-id reply of the two commands checked here first, or nothing
// when the id is published (or the request is of another kind).
std::optional<IpcResponse> precheck_scene_review(const protocol::IpcRequest& request) {
    if (const auto* apply = std::get_if<commands::cmd::ApplySceneVariant>(&request.members)) {
        // The scan runs under the lock and yields a bool, so the list is not copied. While no
        // variants are published, `any_of` is false and the id is refused.
        const bool known = scene_review_copy([&](const ipc_state::SceneReviewSnapshot& s) {
            return std::any_of(s.variants.begin(), s.variants.end(),
                               [&](const ipc_state::SceneVariantSummary& v) { return v.id == apply->variant_id; });
        });
        if (!known) return failure_response("Unknown scene variant: " + apply->variant_id);
    } else if (const auto* layer = std::get_if<commands::cmd::SetReviewLayerVisible>(&request.members)) {
        const bool known = scene_review_copy([&](const ipc_state::SceneReviewSnapshot& s) {
            return std::any_of(s.review_layers.begin(), s.review_layers.end(),
                               [&](const ipc_state::ReviewLayerSummary& l) { return l.id == layer->layer_id; });
        });
        if (!known) return failure_response("Unknown review layer: " + layer->layer_id);
    }
    // Passing this check speaks for the moment it was made; the lock is already released, so the
    // sink's outcome still decides.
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

    // An engaged reply is the error text and an empty one means success, the reverse of how a
    // result type reads. The request itself is not moved from, so its id can still be echoed
    // below.
    ipc_state::CommandReply outcome = sink(std::move(*translated.value()));
    if (outcome) {
        foundation::util::print_line_err("[IPC] Command error: " + *outcome);
        return failure_response(std::move(*outcome));
    }
    return success_response_for_request(request);
}

}  // namespace qv::viewer::ipc::server
