// Hand-made overlay geometry shared by the face, stitching, assembly and
// validity tests: axis-aligned squares, segments, the edges of a ring and a
// comb of diagonal hairs.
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

// A closed ring of `hairs` edges of length 8 * sqrt(2) along x = y, side by
// side 1/32 apart across that diagonal and joined alternately at their
// lower and upper ends, then closed below and above them: nearly every two
// edges have overlapping boxes, and the ranges of x - y of all but the
// nearest are apart. Above the hairs the ring passes `gap` (in x + y) over
// the upper end of hair `touched`, counted from 0; with no gap it passes
// through that end and touches itself there, on a pair of edges whose
// ranges of x + y and of x - y each meet at that one value.
inline model::Ring diagonal_comb(int hairs, int touched, double gap) {
    // (u, v) = (x + y, x - y); every coordinate here is a short binary fraction.
    const auto at = [](double u, double v) { return model::Point{(u + v) / 2, (u - v) / 2}; };
    model::Ring ring;
    for (int j = 0; j < hairs; ++j) {
        ring.push_back(at(0, j / 32.0));
        ring.push_back(at(16, j / 32.0));
    }
    const double top = hairs / 32.0;
    ring.push_back(at(0, top));
    ring.push_back(at(-1, top + 1));
    ring.push_back(at(17, top + 1));
    ring.push_back(at(16 + gap, touched / 32.0));
    ring.push_back(at(17, -1));
    ring.push_back(at(-1, -1));
    ring.push_back(ring.front());
    return ring;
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
