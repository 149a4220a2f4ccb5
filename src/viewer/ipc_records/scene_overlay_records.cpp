#include "viewer/ipc_records/scene_overlay_records.hpp"

namespace qv::viewer::ipc {

std::span<const MemberDecl<IpcRasterOverlaySpec>> IpcRasterOverlaySpec::members() {
    using R = IpcRasterOverlaySpec;
    static constexpr std::array<MemberDecl<R>, 5> kMembers{{
        required_member<&R::name>("name"),
        required_member<&R::path>("path"),
        optional_member<&R::extent>("extent"),
        optional_member<&R::opacity>("opacity"),
        optional_member<&R::z_order>("z_order"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcSceneVectorOverlay>> IpcSceneVectorOverlay::members() {
    using R = IpcSceneVectorOverlay;
    static constexpr std::array<MemberDecl<R>, 11> kMembers{{
        required_member<&R::name>("name"),
        defaulted_member<&R::vertices>("vertices"),
        defaulted_member<&R::indices>("indices"),
        defaulted_member<&R::primitive>("primitive"),
        defaulted_member<&R::drape>("drape"),
        defaulted_member<&R::drape_offset>("drape_offset"),
        defaulted_member<&R::opacity>("opacity"),
        defaulted_member<&R::depth_bias>("depth_bias"),
        defaulted_member<&R::line_width>("line_width"),
        defaulted_member<&R::point_size>("point_size"),
        defaulted_member<&R::z_order>("z_order"),
    }};
    return kMembers;
}

ViewerRasterOverlayConfig to_viewer(const IpcRasterOverlaySpec& wire) {
    return {wire.name, wire.path, wire.extent, wire.opacity, wire.z_order};
}

ViewerVectorOverlayLayerConfig to_viewer(const IpcSceneVectorOverlay& wire) {
    ViewerVectorOverlayLayerConfig out;
    out.name = wire.name;
    out.vertices = wire.vertices;
    out.indices = wire.indices;
    out.primitive = wire.primitive;
    out.drape = wire.drape;
    out.drape_offset = wire.drape_offset;
    out.opacity = wire.opacity;
    out.depth_bias = wire.depth_bias;
    out.line_width = wire.line_width;
    out.point_size = wire.point_size;
    out.z_order = wire.z_order;
    return out;
}

}  // namespace qv::viewer::ipc
