#include "text/labels/label_manager.hpp"

#include <limits>
#include <memory>
#include <utility>

#include "text/labels/declutter_algorithm.hpp"

namespace qv::text::labels {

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
    LineLabelData label{used, std::move(text), std::move(polyline), style, placement, repeat_distance};
    label.relative_points.resize(label.polyline.size());
    line_labels_.insert_or_assign(used, std::move(label));
    return used;
}

bool LabelManager::remove_label(LabelId id) {
    if (point_labels_.erase(id) > 0) return true;
    return line_labels_.erase(id) > 0;
}

void LabelManager::clear_labels() {
    point_labels_.clear();
    line_labels_.clear();
    reset_layout_output();
}

void LabelManager::set_enabled(bool on) {
    enabled = on;
    if (!on) reset_layout_output();
}

void LabelManager::set_typography(std::optional<float> tracking, std::optional<float> line_height,
                                  std::optional<float> word_spacing, std::optional<bool> kerning) noexcept {
    if (tracking) typography.tracking = *tracking;
    if (line_height) typography.line_height = *line_height;
    if (word_spacing) typography.word_spacing = *word_spacing;
    if (kerning) typography.kerning = *kerning;
}

void LabelManager::set_declutter(std::string_view algorithm, std::optional<std::uint64_t> seed,
                                 std::optional<std::uint64_t> max_iterations) {
    declutter.algorithm = declutter_algorithm_code(algorithm);
    if (seed) declutter.seed = *seed;
    if (max_iterations) declutter.max_iterations = *max_iterations;
}

void LabelManager::set_atlas(AtlasTables tables, std::optional<FontCollection> font_chain) {
    atlas = std::move(tables);
    fonts = std::move(font_chain);
}

void LabelManager::reset_layout_output() {
    placed_ = LabelRTree{};
    instances_.clear();
    leader_lines_.clear();
    diagnostics_.clear();
    for (auto& [id, label] : point_labels_) {
        label.layout.visible = false;
        label.layout.screen_pos.reset();
    }
    for (auto& [id, label] : line_labels_) {
        label.visible = false;
        label.placements.clear();
    }
}

void LabelManager::update_with_camera_anchored(const LayoutView& view, std::set<std::uint64_t> selected) {
    reset_layout_output();
    selected_ = std::move(selected);
    ++layout_count_;
    if (!enabled) return;
    FrameLayoutSettings settings;
    settings.viewport = {static_cast<float>(view.width == 0 ? 1 : view.width),
                         static_cast<float>(view.height == 0 ? 1 : view.height)};
    settings.zoom = zoom;
    settings.max_visible = max_visible;
    settings.tracking = typography.tracking;
    FrameCamera camera;
    camera.view_projection = view.view_projection;
    camera.camera_position = view.camera_position;
    camera.selected = selected_;
    camera.anchor = view.anchor;
    static const std::shared_ptr<const text::font::FontCollection> kNoFonts;
    FrameLayout frame = layout_label_frame(point_labels_, line_labels_, atlas ? &*atlas : nullptr,
                                           fonts ? fonts->shared_chain() : kNoFonts, settings, camera);
    for (auto& [id, staged] : frame.points) {
        LabelLayoutState& layout = point_labels_.at(id).layout;
        layout.visible = true;
        layout.rect = staged.box;
        layout.distance = staged.distance;
        layout.screen_pos = staged.screen_pos;
        layout.relative_pos = staged.relative_pos;
        layout.depth = staged.depth;
        layout.horizon_angle = staged.horizon_angle;
        layout.alpha = staged.alpha;
    }
    for (auto& [id, staged] : frame.lines) {
        LineLabelData& label = line_labels_.at(id);
        label.visible = true;
        label.placements = std::move(staged.placements);
        label.relative_points = std::move(staged.relative_points);
    }
    placed_ = std::move(frame.rtree);
    instances_ = std::move(frame.instances);
    leader_lines_ = std::move(frame.leader_lines);
    diagnostics_ = std::move(frame.diagnostics);
}

}  // namespace qv::text::labels
