#include "viewer/ipc/protocol/request_translation.hpp"

namespace qv::viewer::ipc::translate::labels {

namespace {

// Unset members stay unset: the label manager applies its own defaults.
struct ToViewer {
    std::optional<ViewerCmd> operator()(const requests::AddLabel& r) const {
        return ViewerCmd{cmd::AddLabel{r.id, r.text, r.world_pos, r.size, r.color, r.halo_color, r.halo_width,
                                       r.priority, r.min_zoom, r.max_zoom, r.offset, r.rotation, r.underline,
                                       r.small_caps, r.leader, r.horizon_fade_angle}};
    }
    std::optional<ViewerCmd> operator()(const requests::AddLineLabel& r) const {
        return ViewerCmd{cmd::AddLineLabel{r.id, r.text, r.polyline, r.size, r.color, r.halo_color, r.halo_width,
                                           r.priority, r.placement, r.repeat_distance, r.min_zoom, r.max_zoom}};
    }
    std::optional<ViewerCmd> operator()(const requests::RemoveLabel& r) const {
        return ViewerCmd{cmd::RemoveLabel{r.id}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetLabelsEnabled& r) const {
        return ViewerCmd{cmd::SetLabelsEnabled{r.enabled}};
    }
    std::optional<ViewerCmd> operator()(const requests::LoadLabelAtlas& r) const {
        return ViewerCmd{cmd::LoadLabelAtlas{r.atlas_png_path, r.metrics_json_path}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetLabelZoom& r) const {
        return ViewerCmd{cmd::SetLabelZoom{r.zoom}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetMaxVisibleLabels& r) const {
        return ViewerCmd{cmd::SetMaxVisibleLabels{r.max}};
    }
    std::optional<ViewerCmd> operator()(const requests::AddCurvedLabel& r) const {
        return ViewerCmd{cmd::AddCurvedLabel{r.id, r.text, r.polyline, r.size, r.color, r.halo_color, r.halo_width,
                                             r.priority, r.tracking, r.center_on_path}};
    }
    std::optional<ViewerCmd> operator()(const requests::AddCallout& r) const {
        return ViewerCmd{cmd::AddCallout{r.id, r.text, r.anchor, r.offset, r.background_color, r.border_color,
                                         r.border_width, r.corner_radius, r.padding, r.text_size, r.text_color}};
    }
    std::optional<ViewerCmd> operator()(const requests::RemoveCallout& r) const {
        return ViewerCmd{cmd::RemoveCallout{r.id}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetLabelTypography& r) const {
        return ViewerCmd{cmd::SetLabelTypography{r.tracking, r.kerning, r.line_height, r.word_spacing}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetDeclutterAlgorithm& r) const {
        return ViewerCmd{cmd::SetDeclutterAlgorithm{r.algorithm, r.seed, r.max_iterations}};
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
