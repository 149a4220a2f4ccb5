#include "viewer/ipc/protocol/request_translation.hpp"

#include "viewer/commands/fields_from.hpp"

namespace qv::viewer::ipc::translate::overlays {

namespace {

struct ToViewer {
    std::optional<ViewerCmd> operator()(const requests::LoadOverlay& r) const {
        return ViewerCmd{fields_from<cmd::LoadOverlay>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::RemoveOverlay& r) const {
        return ViewerCmd{fields_from<cmd::RemoveOverlay>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlayVisible& r) const {
        return ViewerCmd{fields_from<cmd::SetOverlayVisible>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlayOpacity& r) const {
        return ViewerCmd{fields_from<cmd::SetOverlayOpacity>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetGlobalOverlayOpacity& r) const {
        return ViewerCmd{fields_from<cmd::SetGlobalOverlayOpacity>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlaysEnabled& r) const {
        return ViewerCmd{fields_from<cmd::SetOverlaysEnabled>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlaySolid& r) const {
        return ViewerCmd{fields_from<cmd::SetOverlaySolid>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetOverlayPreserveColors& r) const {
        return ViewerCmd{fields_from<cmd::SetOverlayPreserveColors>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::RemoveVectorOverlay& r) const {
        return ViewerCmd{fields_from<cmd::RemoveVectorOverlay>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetVectorOverlayVisible& r) const {
        return ViewerCmd{fields_from<cmd::SetVectorOverlayVisible>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetVectorOverlayOpacity& r) const {
        return ViewerCmd{fields_from<cmd::SetVectorOverlayOpacity>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetVectorOverlaysEnabled& r) const {
        return ViewerCmd{fields_from<cmd::SetVectorOverlaysEnabled>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetGlobalVectorOverlayOpacity& r) const {
        return ViewerCmd{fields_from<cmd::SetGlobalVectorOverlayOpacity>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::AddVectorOverlay& r) const {
        return ViewerCmd{fields_from<cmd::AddVectorOverlay>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::LoadPointCloud& r) const {
        return ViewerCmd{fields_from<cmd::LoadPointCloud>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetPointCloudParams& r) const {
        return ViewerCmd{fields_from<cmd::SetPointCloudParams>(r)};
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
