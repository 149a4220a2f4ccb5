// One frame of the label store's layout, computed without touching the
// store: point labels in descending priority (equal priorities in id order),
// culled by zoom, screen and depth, faded towards the horizon, shaped,
// measured and kept apart in the collision tree; then line labels in id
// order along their visible screen path, straight or curved. Every label is
// either placed (its quads in the output, its state staged) or not; a label
// refused for a reason other than culling or a collision leaves a
// diagnostic naming the stage.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "text/font/font_collection.hpp"
#include "text/labels/atlas_tables.hpp"
#include "text/labels/label_id.hpp"
#include "text/labels/label_records.hpp"
#include "text/labels/label_rtree.hpp"
#include "text/labels/label_style.hpp"
#include "text/labels/label_text_instance.hpp"
#include "text/labels/line_label_placement.hpp"

namespace qv::text::labels {

struct LeaderLine {
    std::array<float, 4> color{};  // the label's halo colour
    std::array<float, 2> from{};   // the projected anchor
    std::array<float, 2> to{};     // the label centre after its offset
    float width = 1.5f;
};
static_assert(sizeof(LeaderLine) == 36, "nine 32-bit values, as the leader-line buffer holds them");

struct LabelLayoutDiagnostic {
    std::string message;
    std::string stage;  // "shape", "measure", "layout", "authority", "position", "placement" or "bounds"
    LabelId label_id = 0;
};

struct StagedLabelState {
    std::array<float, 2> screen_pos{};
    float depth = 0.0f;          // normalised device depth
    float horizon_angle = 0.0f;  // degrees above the camera's horizon
    float alpha = 1.0f;
    std::array<float, 3> relative_pos{};
    PixelRect box{};         // the box it took in the tree, unclipped
    float distance = 0.0f;   // from the camera position, else the clip w
};

struct StagedLineState {
    std::vector<GlyphPlacement> placements;
    std::vector<std::array<float, 3>> relative_points;
};

struct FrameLayoutSettings {
    std::array<float, 2> viewport{1.0f, 1.0f};
    float zoom = 1.0f;
    std::uint64_t max_visible = 500;
    float tracking = 0.0f;  // em, curved labels
};

struct FrameCamera {
    std::array<float, 16> view_projection{};  // column-major, of anchor-relative points
    std::optional<std::array<float, 3>> camera_position;  // relative to the anchor
    std::set<LabelId> selected;
    std::array<double, 3> anchor{};
};

struct FrameLayout {
    LabelRTree rtree;
    std::vector<TextInstance> instances;
    std::vector<LeaderLine> leader_lines;
    std::vector<LabelLayoutDiagnostic> diagnostics;
    std::map<LabelId, StagedLabelState> points;
    std::map<LabelId, StagedLineState> lines;
};

// `atlas` and `fonts` may be absent: without an atlas point labels take a
// box from their character count and make no quads, and line labels are
// refused; without fonts nothing is shaped.
FrameLayout layout_label_frame(const std::map<LabelId, LabelData>& points,
                               const std::map<LabelId, LineLabelData>& lines, const AtlasTables* atlas,
                               const std::shared_ptr<const text::font::FontCollection>& fonts,
                               const FrameLayoutSettings& settings, const FrameCamera& camera);

}  // namespace qv::text::labels
