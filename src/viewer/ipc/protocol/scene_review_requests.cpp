#include "viewer/ipc/protocol/scene_review_requests.hpp"

#include <array>

namespace qv::viewer::ipc::requests {

std::span<const MemberDecl<SetSceneReviewState>> SetSceneReviewState::members() {
    using R = SetSceneReviewState;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::state>("state"),
    }};
    return kMembers;
}

std::span<const MemberDecl<ApplySceneVariant>> ApplySceneVariant::members() {
    using R = ApplySceneVariant;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::variant_id>("variant_id"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetReviewLayerVisible>> SetReviewLayerVisible::members() {
    using R = SetReviewLayerVisible;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::layer_id>("layer_id"),
        required_member<&R::visible>("visible"),
    }};
    return kMembers;
}

}  // namespace qv::viewer::ipc::requests
