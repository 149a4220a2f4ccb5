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
inline model::Ring square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

inline model::Ring reversed(model::Ring ring) { return model::Ring(ring.rbegin(), ring.rend()); }

inline model::Segment seg(double ax, double ay, double bx, double by) { return {{ax, ay}, {bx, by}}; }

// Each pair of consecutive points, in order: the atomic segments of a ring
// that nothing crosses.
inline std::vector<model::Segment> ring_edges(const model::Ring& ring) {
    std::vector<model::Segment> edges;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) edges.push_back({ring[i], ring[i + 1]});
    return edges;
}

inline std::vector<model::Segment> joined(std::vector<model::Segment> a, const std::vector<model::Segment>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One ring a line, rendered, so that a mismatch shows every ring and the sign
// of every zero.
inline std::string rings_text(const std::vector<model::Ring>& rings) {
    std::string out;
    for (const model::Ring& ring : rings) out += model::debug_render(ring) + "\n";
    return out;
}

inline std::string polygons_text(std::vector<model::Polygon> polygons) {
    return model::debug_render(model::MultiPolygon{std::move(polygons)});
}

}  // namespace qv::vector::overlay::fixtures
