// A text's outline as the font draws it, in mesh pixels (x right, y down):
// closed contours of straight, quadratic and cubic segments. The fill and the
// side walls both walk it, so they agree on every edge.
#pragma once

#include <vector>

namespace qv::mesh::polygon_fill {

struct Point {
    float x = 0;
    float y = 0;
};

enum class SegmentKind { Line, Quadratic, Cubic };

// From the previous segment's end (or the contour's start) to `to`; control
// points are used as the kind needs them.
struct Segment {
    SegmentKind kind = SegmentKind::Line;
    Point control1;
    Point control2;
    Point to;
};

// Closed: after the last segment an edge runs back to `start`.
struct Contour {
    Point start;
    std::vector<Segment> segments;
};

struct OutlinePath {
    std::vector<Contour> contours;
};

}  // namespace qv::mesh::polygon_fill
