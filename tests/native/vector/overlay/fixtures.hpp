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

// A closed ring of `hairs` long edges side by side, parallel to `along`
// (each 16 times it) and `across` apart, joined alternately at their lower
// and upper ends, then closed below and above them: nearly every two edges
// have overlapping boxes. Along (1/2, 1/2), across (1/2, -1/2), the hairs
// run along x = y, and the ranges of x - y of all but the nearest are
// apart; along (1, 1/2), across (1, 0), they run at slope 1/2 and only the
// ranges of x - 2y are. Above the hairs the ring passes `gap` times `along`
// over the upper end of hair `touched`, counted from 0; with no gap it passes
// through that end and touches itself there, on a pair of edges whose
// ranges in every direction that keeps the hairs apart meet at that one value.
inline model::Ring comb_of_hairs(int hairs, int touched, double gap, model::Point along, model::Point across) {
    // Every coordinate here is a short binary fraction.
    const auto at = [&](double u, double v) { return model::Point{u * along.x + v * across.x, u * along.y + v * across.y}; };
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

// The directions of comb_of_hairs: along x = y, and at slope 1/2.
struct HairDirections {
    model::Point along, across;
};
inline constexpr HairDirections kDiagonalHairs{{0.5, 0.5}, {0.5, -0.5}};
inline constexpr HairDirections kSteepHairs{{1.0, 0.5}, {1.0, 0.0}};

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
