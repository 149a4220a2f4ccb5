// Adding a point label under a chosen or fresh id, removing a label of
// either kind, laying the labels out for a frame camera with the active
// selection, and installing a loaded atlas.
#include "viewer/core/labels_manager.hpp"

#include <set>

#include "render/picking/unified.hpp"
#include "viewer/camera/frame_camera.hpp"

namespace qv::viewer {

std::uint64_t LabelsManager::add(std::optional<std::uint64_t> id, std::string text, const foundation::math::DVec3& world_pos,
                                 const std::optional<qv::text::labels::LabelStyle>& style) {
    return store_.add_point_label_with_id(id, std::move(text), world_pos, style.value_or(store_.default_style()));
}

bool LabelsManager::remove(std::uint64_t id) { return store_.remove_label(id); }

void LabelsManager::update_for_frame(const camera::FrameCamera& camera, const render::picking::UnifiedPickingSystem& picking,
                                     std::uint32_t width, std::uint32_t height) {
    std::set<std::uint64_t> selected;
    const auto& selection = picking.selection();
    if (const auto active = selection.sets.find(selection.active_set); active != selection.sets.end())
        for (const std::uint32_t feature : active->second.selected_ids) selected.insert(feature);
    qv::text::labels::LayoutView view;
    view.view_projection = camera.view_projection(width, height);
    view.anchor = camera.anchor.origin;
    view.camera_position = std::array<float, 3>{static_cast<float>(camera.eye[0] - camera.anchor.origin[0]),
                                                static_cast<float>(camera.eye[1] - camera.anchor.origin[1]),
                                                static_cast<float>(camera.eye[2] - camera.anchor.origin[2])};
    view.width = width;
    view.height = height;
    store_.update_with_camera_anchored(view, std::move(selected));
}

void LabelsManager::install_atlas(MsdfAtlas atlas, std::optional<qv::text::labels::FontCollection> fonts) {
    // The store lays out with the tables; the viewer binds the texture.
    atlas_ = std::move(atlas.image);
    store_.set_atlas(std::move(atlas.tables), std::move(fonts));
}

}  // namespace qv::viewer
