// A stroke's segment cut to what a view can show of it, in double
// precision, before it becomes a float instance: the vertex stage's float
// arithmetic on a segment a million views long (or a stroke wider than any
// view) loses the part of the stroke that is on screen.
#pragma once

#include <cstdint>

#include "render/vector/draw_records.hpp"

namespace qv::render::vector {

struct ClippedSegment {
    Point2 start{};  // clip coordinates
    Point2 end{};
    float width = 0.0f;      // pixels
    bool start_kept = true;  // the end is the input's own, not a cut
    bool end_kept = true;
};

// The part of segment a-b (clip coordinates of a W x H view) inside the
// view grown on every side by the stroke width plus two pixels (a stroke
// reaches half its width and one fading pixel past its segment, so nothing
// cut away could show). A segment wholly outside is empty (both ends at the
// origin). A stroke more than four view diagonals wide shows at most one
// straight edge and its butt ends: it becomes a band two diagonals wide
// with that edge (or one beyond the view) and those ends, covering the same
// pixels, and is no longer joined to its neighbours.
ClippedSegment clip_stroke_to_view(Point2 a, Point2 b, float width, std::uint32_t view_width,
                                   std::uint32_t view_height);

}  // namespace qv::render::vector
