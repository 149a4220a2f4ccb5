// Hand-made overlay geometry shared by the face, stitching and assembly
// tests: axis-aligned squares, segments and the edges of a ring.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::fixtures {

// Counter-clockwise from the lower-left corner, closed.
inline Ring square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

inline Ring reversed(Ring ring) { return Ring(ring.rbegin(), ring.rend()); }

inline Segment seg(double ax, double ay, double bx, double by) { return {{ax, ay}, {bx, by}}; }

// Each pair of consecutive points, in order: the atomic segments of a ring
// that nothing crosses.
inline std::vector<Segment> ring_edges(const Ring& ring) {
    std::vector<Segment> edges;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) edges.push_back({ring[i], ring[i + 1]});
    return edges;
}

inline std::vector<Segment> joined(std::vector<Segment> a, const std::vector<Segment>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One ring a line, rendered, so that a mismatch shows every ring and the sign
// of every zero.
inline std::string rings_text(const std::vector<Ring>& rings) {
    std::string out;
    for (const Ring& ring : rings) out += debug_render(ring) + "\n";
    return out;
}

inline std::string polygons_text(std::vector<Polygon> polygons) {
    return debug_render(MultiPolygon{std::move(polygons)});
}

}  // namespace qv::vector::overlay::fixtures
