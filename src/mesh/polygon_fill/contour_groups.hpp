// Splitting an outline into sets of contours that can be filled apart: two
// contours whose bounding boxes do not meet share no point, so under the
// even-odd rule neither changes the other's fill. Filling each set on its own
// keeps the sweep of each fill as small as a glyph, where one sweep over a
// whole text grows faster than the text.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::mesh::polygon_fill {

struct Box {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Closed boxes: touching counts as meeting.
bool boxes_meet(const Box& a, const Box& b) noexcept;

// The sets of boxes linked by meeting, directly or through others of the
// set: each set's members in ascending order, the sets ordered by their
// first member. The boxes must have finite corners. A grid of cells the size
// of a typical box finds the meeting pairs, so text takes time in proportion
// to its length; only boxes spanning many cells are tested against all.
std::vector<std::vector<std::uint32_t>> meeting_box_groups(const std::vector<Box>& boxes);

}  // namespace qv::mesh::polygon_fill
