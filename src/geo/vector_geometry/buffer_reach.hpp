// Which stretches of a polygon's rings an outward offset can show. Growing a
// ring whose vertices lie much closer together than the distance (a
// coastline, a country, a noisy trace) makes every vertex's disc overlap
// hundreds of its neighbours' discs, and the offset library's noding then
// costs time and memory in the number of those overlaps. Only the vertices
// near the grown outline shape it: the rest lie under the discs of others.
// These functions pick those vertices (a guess from sampled points around
// each vertex) and then check a grown result against every vertex and edge
// left out, so that the caller can grow only the kept stretches, unite them
// with the polygons, and repeat until nothing left out reaches the outline.
// A cheaper guess serves shorter rings, grown whole from a copy without the
// vertices deep under the others' discs, checked the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "geo/vector_geometry/segment_grid.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// Every ring of the polygons in order (each polygon's exterior, then its
// holes), its positions without the closing one, and per vertex whether
// the offset keeps it.
struct RingReach {
    std::span<const vector::geometry::Coord> positions;
    std::vector<char> kept;
};

struct PolygonReach {
    GridFrame frame;
    std::vector<RingReach> rings;
};

// The first guess for an outward offset by `distance` (> 0) with
// `quad_segs` segments a quarter circle: a vertex is kept when a point at
// the distance from it, or from the middle of one of its edges along the
// edge's normal, is farther than the offset's inscribed reach from every
// edge and outside the polygons. None when the polygons are too sparse
// against the distance for a grid to help (the caller then grows them
// whole). The polygons must outlive the result.
std::optional<PolygonReach> guess_reach(std::span<const vector::geometry::PolygonRings> polygons, double distance,
                                        int quad_segs);

// A guess in one pass round each exterior for growing polygons whole from
// a copy without their deep vertices: a disc of the distance rolled round
// the polygon's outside, from its leftmost vertex back to it, rests on the
// vertices it touches. A vertex is passed over when it lies under the disc
// resting on the vertices either side of it by more than a margin (the
// most the offset's chords cut inside its arcs, twice, and a little), or
// when the disc resting on it and the next holds the one before; those
// passed over are left out, and where an edge drawn across left-out
// vertices would reach past the disc, its ends are kept. Holes are kept
// whole. Where the outline does not follow the ring's order (an inlet
// narrower than the disc, a neck, another polygon near), the guess is
// poorer, and the check after the growth corrects it.
std::optional<PolygonReach> guess_rolled(std::span<const vector::geometry::PolygonRings> polygons, double distance,
                                         int quad_segs);

// Whether the result checked was grown from a copy that thinned_ring drew,
// whose edges across left-out vertices are checked too.
enum class Shortcuts { None, Drawn };

// Keeps every vertex left out that lies within `distance` of the grown
// result's boundary, and both ends of every edge left out (both its ends
// are) that does. With Shortcuts::Drawn it also keeps both ends of every
// edge thinned_ring draws across left-out vertices that comes within the
// distance, or that passes over vertices spread more than twice the
// distance both across and up (a hole of the result could then lie between
// the edge and them). The count of vertices newly kept; none when the
// boundary is too coarse for the grid.
std::optional<std::size_t> keep_what_reaches(PolygonReach& reach, std::span<const GridSegment> boundary,
                                             double distance, Shortcuts shortcuts = Shortcuts::None);

// Keeps the vertices between two kept ones that all lie close to the chord
// between them, closer than the offset library's simplification bridges
// before it grows a line: grown in one piece, the stretch is simplified as
// the whole ring would be. The count of vertices newly kept.
std::size_t bridge_shallow_gaps(PolygonReach& reach, double distance);

// The ring closed without the left-out vertices whose neighbours either
// side are left out too: each run of three or more left-out vertices
// becomes one edge between its two ends, so that every kept vertex keeps
// its neighbours and its joins. A ring of which fewer than three vertices
// would be left is given whole.
vector::geometry::Ring thinned_ring(const RingReach& ring);

// The runs of kept vertices of one ring as open lines, each with the left
// out vertex before and after it as its ends; the whole ring closed when
// every vertex is kept; nothing when none is.
std::vector<vector::geometry::Line> kept_runs(const RingReach& ring);

}  // namespace qv::geo::vector_geometry
