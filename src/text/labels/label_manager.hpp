// The viewer's label store: point labels and line labels under ids drawn
// from one counter, the store's settings, the glyph atlas tables and fonts
// of the last atlas load, and the last layout (which labels were placed and
// where, in window pixels).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/labels/atlas_tables.hpp"
#include "text/labels/font_collection.hpp"
#include "text/labels/label_id.hpp"
#include "text/labels/label_layout.hpp"
#include "text/labels/label_records.hpp"
#include "text/labels/label_rtree.hpp"
#include "text/labels/label_style.hpp"

namespace qv::text::labels {

struct LabelTypography {
    float tracking = 0.0f;
    float line_height = 1.2f;
    float word_spacing = 1.0f;
    bool kerning = true;
};

// Algorithm code: 0 the default placement, 1 annealing, 2 optimal.
struct DeclutterSettings {
    std::uint32_t algorithm = 0;
    std::uint64_t seed = 42;
    std::uint64_t max_iterations = 1000;
};

// What a layout needs of the frame: the view-projection relative to the
// render anchor, the anchor itself, the camera relative to it when known,
// and the window size in pixels.
struct LayoutView {
    std::array<float, 16> view_projection{};  // column-major
    std::array<double, 3> anchor{};
    std::optional<std::array<float, 3>> camera_position;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

class LabelManager {
public:
    LabelManager() = default;

    // The id rule of both kinds: the given id, or the next automatic one;
    // the counter then moves past the id used (staying at the largest id
    // when that one is used). A label of the same kind under the id is
    // replaced, its layout starting fresh.
    LabelId add_point_label_with_id(std::optional<LabelId> id, std::string text, std::array<double, 3> world_pos,
                                    const LabelStyle& style);
    LabelId add_line_label_with_id(std::optional<LabelId> id, std::string text,
                                   std::vector<std::array<double, 3>> polyline, const LabelStyle& style,
                                   float repeat_distance, LinePlacement placement);
    // The point label with the id, or else the line label; false when
    // neither exists.
    bool remove_label(LabelId id);
    // Both maps and the layout output emptied; the counter, settings, atlas
    // and fonts stay.
    void clear_labels();
    // Forgets the last layout: nothing placed, every point label hidden.
    void reset_layout_output();

    // One frame's layout (label_layout.hpp) over both kinds of label, which
    // then replaces the last one: the tree, the quads, the leader lines, the
    // diagnostics and every label's placed state; nothing while the store is
    // disabled. `selected` labels are drawn highlighted and kept for the
    // label pass.
    void update_with_camera_anchored(const LayoutView& view, std::set<std::uint64_t> selected);

    // Settings as the viewer's commands change them. Disabling empties the
    // layout output at once; the typography and declutter calls change only
    // what they are given. The declutter name selects "optimal" or
    // "annealing" in any ASCII case, anything else the default order.
    void set_enabled(bool on);
    void set_zoom(float value) noexcept { zoom = value; }
    void set_max_visible(std::uint64_t count) noexcept { max_visible = count; }
    void set_typography(std::optional<float> tracking, std::optional<float> line_height,
                        std::optional<float> word_spacing, std::optional<bool> kerning) noexcept;
    void set_declutter(std::string_view algorithm, std::optional<std::uint64_t> seed,
                       std::optional<std::uint64_t> max_iterations);
    // Both replaced together: the old atlas's tables and the old chain go.
    void set_atlas(AtlasTables tables, std::optional<FontCollection> font_chain);

    const std::map<LabelId, LabelData>& point_labels() const noexcept { return point_labels_; }
    const std::map<LabelId, LineLabelData>& line_labels() const noexcept { return line_labels_; }
    LabelId next_id() const noexcept { return next_id_; }
    const LabelStyle& default_style() const noexcept { return default_style_; }
    const LabelRTree& placed() const noexcept { return placed_; }
    const std::vector<TextInstance>& instances() const noexcept { return instances_; }
    const std::vector<LeaderLine>& leader_lines() const noexcept { return leader_lines_; }
    const std::vector<LabelLayoutDiagnostic>& diagnostics() const noexcept { return diagnostics_; }
    std::uint64_t layout_count() const noexcept { return layout_count_; }
    const std::set<std::uint64_t>& selected() const noexcept { return selected_; }

    bool enabled = true;
    float zoom = 1.0f;
    std::uint64_t max_visible = 500;
    LabelTypography typography;
    DeclutterSettings declutter;
    std::optional<AtlasTables> atlas;
    std::optional<FontCollection> fonts;

private:
    LabelId take_id(std::optional<LabelId> id) noexcept;

    std::map<LabelId, LabelData> point_labels_;
    std::map<LabelId, LineLabelData> line_labels_;
    LabelId next_id_ = 1;
    LabelStyle default_style_;
    LabelRTree placed_;
    std::vector<TextInstance> instances_;
    std::vector<LeaderLine> leader_lines_;
    std::vector<LabelLayoutDiagnostic> diagnostics_;
    std::uint64_t layout_count_ = 0;
    std::set<std::uint64_t> selected_;
};

}  // namespace qv::text::labels
