#include "viewer/ipc/protocol/request_translation.hpp"

#include "viewer/commands/fields_from.hpp"

namespace qv::viewer::ipc::translate::labels {

namespace {

// Unset members stay unset: the label manager applies its own defaults.
struct ToViewer {
    std::optional<ViewerCmd> operator()(const requests::AddLabel& r) const {
        return ViewerCmd{fields_from<cmd::AddLabel>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::AddLineLabel& r) const {
        return ViewerCmd{fields_from<cmd::AddLineLabel>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::RemoveLabel& r) const {
        return ViewerCmd{fields_from<cmd::RemoveLabel>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetLabelsEnabled& r) const {
        return ViewerCmd{fields_from<cmd::SetLabelsEnabled>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::LoadLabelAtlas& r) const {
        return ViewerCmd{fields_from<cmd::LoadLabelAtlas>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetLabelZoom& r) const {
        return ViewerCmd{fields_from<cmd::SetLabelZoom>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetMaxVisibleLabels& r) const {
        return ViewerCmd{fields_from<cmd::SetMaxVisibleLabels>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::AddCurvedLabel& r) const {
        return ViewerCmd{fields_from<cmd::AddCurvedLabel>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::AddCallout& r) const {
        return ViewerCmd{fields_from<cmd::AddCallout>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::RemoveCallout& r) const {
        return ViewerCmd{fields_from<cmd::RemoveCallout>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetLabelTypography& r) const {
        return ViewerCmd{fields_from<cmd::SetLabelTypography>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetDeclutterAlgorithm& r) const {
        return ViewerCmd{fields_from<cmd::SetDeclutterAlgorithm>(r)};
    }
    template <class Other>
    std::optional<ViewerCmd> operator()(const Other&) const {
        return std::nullopt;
    }
};

}  // namespace

std::optional<ViewerCmd> to_viewer_cmd(const IpcRequest& request) {
    if (request.command == 45) return ViewerCmd{cmd::ClearLabels{}};
    return std::visit(ToViewer{}, request.members);
}

}  // namespace qv::viewer::ipc::translate::labels
