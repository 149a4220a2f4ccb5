// The label store's records: a point label (a text at a world position)
// and a line label (a text along a world polyline), each with its style and
// what the last layout made of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/labels/label_id.hpp"
#include "text/labels/label_rtree.hpp"
#include "text/labels/label_style.hpp"
#include "text/labels/line_label_placement.hpp"

namespace qv::text::labels {

// Where the last layout put a point label; fresh (visible until the next
// layout, distance 0) for a label added or replaced since.
struct LabelLayoutState {
    bool visible = true;
    // Distance from the camera to the label when it was laid out.
    float distance = 0.0f;
    PixelRect rect{};
    // The label's centre after its offset; none while not placed.
    std::optional<std::array<float, 2>> screen_pos;
    std::array<float, 3> relative_pos{};  // anchor-relative position
    float depth = 0.0f;                   // normalised device depth
    float horizon_angle = 0.0f;           // degrees above the camera's horizon
    float alpha = 1.0f;                   // faded opacity
};

struct LabelData {
    LabelId id = 0;
    std::string text;
    std::array<double, 3> world_pos{};
    LabelStyle style;
    LabelLayoutState layout;
};

// Placement of a line label: along its path, or the store's default.
enum class LinePlacement : std::uint32_t { Default = 0, Along = 1 };

struct LineLabelData {
    LabelId id = 0;
    std::string text;
    std::vector<std::array<double, 3>> polyline;
    LabelStyle style;
    LinePlacement placement = LinePlacement::Default;
    float repeat_distance = 0.0f;
    // The last layout's glyph placements (none while not placed) and the
    // polyline relative to the anchor it used; visible when added.
    bool visible = true;
    std::vector<GlyphPlacement> placements;
    std::vector<std::array<float, 3>> relative_points;

    // Along the path: the glyphs follow it as a curve.
    bool curved() const noexcept { return placement == LinePlacement::Along; }
};

}  // namespace qv::text::labels
