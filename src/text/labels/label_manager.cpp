#include "text/labels/label_manager.hpp"

#include <cmath>
#include <limits>

#include "foundation/math/matrix.hpp"

namespace qv::labels {

namespace {

// Characters of a UTF-8 text: bytes that do not continue a sequence.
std::size_t character_count(const std::string& text) noexcept {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++n;
    return n;
}

}  // namespace

LabelId LabelManager::take_id(std::optional<LabelId> id) noexcept {
    const LabelId used = id.value_or(next_id_);
    const LabelId after = used == std::numeric_limits<LabelId>::max() ? used : used + 1;
    if (after > next_id_) next_id_ = after;
    return used;
}

LabelId LabelManager::add_point_label_with_id(std::optional<LabelId> id, std::string text,
                                              std::array<double, 3> world_pos, const LabelStyle& style) {
    const LabelId used = take_id(id);
    point_labels_.insert_or_assign(used, LabelData{used, std::move(text), world_pos, style, LabelLayoutState{}});
    return used;
}

LabelId LabelManager::add_line_label_with_id(std::optional<LabelId> id, std::string text,
                                             std::vector<std::array<double, 3>> polyline, const LabelStyle& style,
                                             float repeat_distance, LinePlacement placement) {
    const LabelId used = take_id(id);
    line_labels_.insert_or_assign(
        used, LineLabelData{used, std::move(text), std::move(polyline), style, placement, repeat_distance});
    return used;
}

bool LabelManager::remove_label(LabelId id) {
    if (point_labels_.erase(id) > 0) return true;
    return line_labels_.erase(id) > 0;
}

void LabelManager::clear_labels() {
    point_labels_.clear();
    line_labels_.clear();
}

void LabelManager::reset_layout_output() {
    placed_ = LabelRTree{};
    for (auto& [id, label] : point_labels_) label.layout.visible = false;
}

void LabelManager::update_with_camera_anchored(const LayoutView& view, std::set<std::uint64_t> selected) {
    reset_layout_output();
    selected_ = std::move(selected);
    ++layout_count_;
    if (!enabled) return;
    const math::Mat4 vp{view.view_projection};
    const std::uint32_t window_width = view.width == 0 ? 1 : view.width;
    const std::uint32_t window_height = view.height == 0 ? 1 : view.height;
    const float width = static_cast<float>(window_width);
    const float height = static_cast<float>(window_height);
    placed_ = LabelRTree(window_width, window_height);
    for (auto& [id, label] : point_labels_) {
        if (placed_.size() >= max_visible) break;
        const math::Vec3 p{static_cast<float>(label.world_pos[0] - view.anchor[0]),
                           static_cast<float>(label.world_pos[1] - view.anchor[1]),
                           static_cast<float>(label.world_pos[2] - view.anchor[2])};
        const math::Vec4 clip = vp * math::Vec4{p.x, p.y, p.z, 1.0f};
        if (!(clip.w > 0.0f)) continue;
        const float nx = clip.x / clip.w;
        const float ny = clip.y / clip.w;
        const float nz = clip.z / clip.w;
        if (!(std::fabs(nx) <= 1.0f && std::fabs(ny) <= 1.0f && nz >= 0.0f && nz <= 1.0f)) continue;
        const float cx = (nx + 1.0f) * 0.5f * width + label.style.offset[0];
        const float cy = (1.0f - ny) * 0.5f * height + label.style.offset[1];
        const float half_w = 0.3f * label.style.size * static_cast<float>(character_count(label.text));
        const float half_h = 0.5f * label.style.size;
        const PixelRect rect{cx - half_w, cy - half_h, cx + half_w, cy + half_h};
        if (!placed_.try_insert(id, rect)) continue;
        label.layout.rect = rect;
        if (view.camera_position) {
            const math::Vec3 eye{(*view.camera_position)[0], (*view.camera_position)[1], (*view.camera_position)[2]};
            label.layout.distance = math::length(p - eye);
        } else {
            label.layout.distance = clip.w;
        }
        label.layout.visible = true;
    }
}

}  // namespace qv::labels
