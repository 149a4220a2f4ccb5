// The viewer's labels: the label store, the glyph atlas its labels are
// drawn from, and the layout of every frame. The label commands are its
// route family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "text/labels/label_manager.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/core/msdf_atlas_load.hpp"

namespace qv::render::picking {
class UnifiedPickingSystem;
}  // namespace qv::render::picking

namespace qv::viewer {

class Viewer;
namespace camera {
struct FrameCamera;
}

class LabelsManager {
public:
    // The label family (labels_command.cpp): true when the command is of
    // it, whether or not it was applied (a refusal goes through
    // Viewer::reject_command).
    static bool handle_cmd(Viewer& viewer, const commands::ViewerCmd& command);

    // A point label under the given id or the next free one (replacing a
    // point label there), in the store's default style unless one is given.
    std::uint64_t add(std::optional<std::uint64_t> id, std::string text, const foundation::math::DVec3& world_pos,
                      const std::optional<qv::text::labels::LabelStyle>& style);
    // Removes a point label, else a line label, of that id.
    bool remove(std::uint64_t id);
    // The frame's layout through `camera` at width x height, the labels of
    // the active selection set marked selected.
    void update_for_frame(const qv::viewer::camera::FrameCamera& camera, const render::picking::UnifiedPickingSystem& picking,
                          std::uint32_t width, std::uint32_t height);
    // Replaces the atlas (texture, tables and fonts) at once.
    void install_atlas(MsdfAtlas atlas, std::optional<qv::text::labels::FontCollection> fonts);

    qv::text::labels::LabelManager& store() { return store_; }
    const qv::text::labels::LabelManager& store() const { return store_; }
    const std::optional<LabelAtlasTexture>& atlas_texture() const { return atlas_; }

private:
    qv::text::labels::LabelManager store_;
    std::optional<LabelAtlasTexture> atlas_;
};

}  // namespace qv::viewer
