#include "viewer/ipc/protocol/request_translation.hpp"

namespace qv::viewer::ipc::translate::overlays {

namespace {

struct ToViewer {
    std::optional<ViewerCmd> operator()(const requests::LoadOverlay& r) const {
        return ViewerCmd{cmd::LoadOverlay{r.name, r.path, r.extent, r.opacity, r.z_order}};
    }
    std::optional<ViewerCmd> operator()(const requests::RemoveOverlay& r) const {
        return ViewerCmd{cmd::RemoveOverlay{r.id}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlayVisible& r) const {
        return ViewerCmd{cmd::SetOverlayVisible{r.id, r.visible}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlayOpacity& r) const {
        return ViewerCmd{cmd::SetOverlayOpacity{r.id, r.opacity}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetGlobalOverlayOpacity& r) const {
        return ViewerCmd{cmd::SetGlobalOverlayOpacity{r.opacity}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlaysEnabled& r) const {
        return ViewerCmd{cmd::SetOverlaysEnabled{r.enabled}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlaySolid& r) const {
        return ViewerCmd{cmd::SetOverlaySolid{r.solid}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlayPreserveColors& r) const {
        return ViewerCmd{cmd::SetOverlayPreserveColors{r.preserve_colors}};
    }
    std::optional<ViewerCmd> operator()(const requests::RemoveVectorOverlay& r) const {
        return ViewerCmd{cmd::RemoveVectorOverlay{r.id}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetVectorOverlayVisible& r) const {
        return ViewerCmd{cmd::SetVectorOverlayVisible{r.id, r.visible}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetVectorOverlayOpacity& r) const {
        return ViewerCmd{cmd::SetVectorOverlayOpacity{r.id, r.opacity}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetVectorOverlaysEnabled& r) const {
        return ViewerCmd{cmd::SetVectorOverlaysEnabled{r.enabled}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetGlobalVectorOverlayOpacity& r) const {
        return ViewerCmd{cmd::SetGlobalVectorOverlayOpacity{r.opacity}};
    }
    std::optional<ViewerCmd> operator()(const requests::AddVectorOverlay& r) const {
        return ViewerCmd{cmd::AddVectorOverlay{r.id, r.name, r.vertices, r.indices, r.primitive, r.drape,
                                               r.drape_offset, r.opacity, r.depth_bias, r.line_width, r.point_size,
                                               r.z_order}};
    }
    std::optional<ViewerCmd> operator()(const requests::LoadPointCloud& r) const {
        return ViewerCmd{cmd::LoadPointCloud{r.path, r.point_size, r.max_points, r.color_mode}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetPointCloudParams& r) const {
        return ViewerCmd{cmd::SetPointCloudParams{r.point_size, r.visible, r.color_mode, r.phi, r.theta, r.radius}};
    }
    template <class Other>
    std::optional<ViewerCmd> operator()(const Other&) const {
        return std::nullopt;
    }
};

}  // namespace

std::optional<ViewerCmd> to_viewer_cmd(const IpcRequest& request) {
    switch (request.command) {
        case 31: return ViewerCmd{cmd::ListOverlays{}};
        case 36: return ViewerCmd{cmd::ListVectorOverlays{}};
        case 40: return ViewerCmd{cmd::ClearPointCloud{}};
        default: return std::visit(ToViewer{}, request.members);
    }
}

}  // namespace qv::viewer::ipc::translate::overlays
