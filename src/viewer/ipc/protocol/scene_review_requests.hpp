// The members of the scene-review commands: the whole state a peer installs,
// and the variant or layer a peer names, declared for the shared record
// decoder under the alternatives' names.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/scene_review_state_records.hpp"

namespace qv::viewer::ipc::requests {

struct SetSceneReviewState {
    static constexpr std::string_view kName = "variant IpcRequest::SetSceneReviewState";
    IpcSceneReviewState state;
    static std::span<const MemberDecl<SetSceneReviewState>> members();
};

struct ApplySceneVariant {
    static constexpr std::string_view kName = "variant IpcRequest::ApplySceneVariant";
    std::string variant_id;
    static std::span<const MemberDecl<ApplySceneVariant>> members();
};

struct SetReviewLayerVisible {
    static constexpr std::string_view kName = "variant IpcRequest::SetReviewLayerVisible";
    std::string layer_id;
    bool visible = false;
    static std::span<const MemberDecl<SetReviewLayerVisible>> members();
};

}  // namespace qv::viewer::ipc::requests
