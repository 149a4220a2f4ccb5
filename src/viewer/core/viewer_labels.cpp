// The viewer's thin layer over its label store: adding a point label under
// a chosen or fresh id, removing a label of either kind, laying the labels
// out for a frame camera with the active selection, and installing a
// loaded atlas.
#include <set>

#include "viewer/core/viewer.hpp"

namespace qv::viewer {

std::uint64_t Viewer::add_label_with_id(std::optional<std::uint64_t> id, std::string text, const math::DVec3& world_pos,
                                        const std::optional<labels::LabelStyle>& style) {
    return labels_.add_point_label_with_id(id, std::move(text), world_pos, style.value_or(labels_.default_style()));
}

bool Viewer::remove_label(std::uint64_t id) { return labels_.remove_label(id); }

void Viewer::update_labels_for_frame(const FrameCamera& camera) {
    std::set<std::uint64_t> selected;
    const auto& selection = picking_.selection();
    if (const auto active = selection.sets.find(selection.active_set); active != selection.sets.end())
        for (const std::uint32_t feature : active->second.selected_ids) selected.insert(feature);
    labels::LayoutView view;
    view.view_projection = camera.view_projection(surface_config_.width, surface_config_.height);
    view.anchor = camera.anchor.origin;
    view.camera_position = std::array<float, 3>{static_cast<float>(camera.eye[0] - camera.anchor.origin[0]),
                                                static_cast<float>(camera.eye[1] - camera.anchor.origin[1]),
                                                static_cast<float>(camera.eye[2] - camera.anchor.origin[2])};
    view.width = surface_config_.width;
    view.height = surface_config_.height;
    labels_.update_with_camera_anchored(view, std::move(selected));
}

void Viewer::install_label_atlas(MsdfAtlas atlas, std::optional<labels::FontCollection> fonts) {
    // The store lays out with the tables; the viewer binds the texture.
    label_atlas_ = std::move(atlas.image);
    labels_.set_atlas(std::move(atlas.tables), std::move(fonts));
}

}  // namespace qv::viewer
