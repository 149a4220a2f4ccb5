// The reply to one request line and its one-line compact JSON form. Every
// member but "ok" is optional and left out when absent; the members are
// written in the order declared here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/picking/types.hpp"
#include "viewer/ipc/protocol/ipc_request.hpp"
#include "viewer/ipc_state/published_records.hpp"
#include "viewer/ipc_state/viewer_stats.hpp"

namespace qv::viewer::ipc::server {

// A pending bundle request as a client polls it: "pending" alone when none
// was waiting.
struct BundleRequestReply {
    bool pending = false;
    std::optional<std::string> path;
    std::optional<std::string> name;
};

struct IpcResponse {
    bool ok = true;
    std::optional<std::string> error;
    std::optional<std::uint64_t> id;
    std::optional<ipc_state::ViewerStats> stats;
    std::optional<std::vector<render::picking::PickEvent>> pick_events;
    std::optional<std::string> lasso_state;
    std::optional<BundleRequestReply> bundle_request;
    std::optional<ipc_state::TerrainVolumetricsReport> terrain_volumetrics_report;
    std::optional<std::vector<ipc_state::SceneVariantSummary>> scene_variants;
    std::optional<std::vector<ipc_state::ReviewLayerSummary>> review_layers;
    // Present only in the answer to the active-variant query, whose value is
    // the id or null.
    std::optional<std::optional<std::string>> active_scene_variant;
};

IpcResponse failure_response(std::string error);
// "JSON parse error: " and the decoder's text.
IpcResponse decoding_error_response(const std::string& decoder_text);
// "ok" true, with the request's "id" echoed for the five commands that
// carry one (a vector overlay and the four label kinds) when it was given.
IpcResponse success_response_for_request(const protocol::IpcRequest& request);

// One line of compact JSON without its line feed. Line feeds and other
// control characters inside strings are escaped, so it never spans two
// lines; non-finite numbers are null. A reply holding text that is not
// UTF-8 cannot be written as JSON: {"ok":false} is sent in its place.
std::string encode_response(const IpcResponse& response);

}  // namespace qv::viewer::ipc::server
