// Whether a polygon set is well formed: closed rings of at least four finite
// points without zero area or self-intersections (a repeated point is no
// fault: it adds no edge), holes inside their shell and apart from each other,
// each polygon's interior connected, and polygons whose interiors do not
// overlap. Rings may touch one another at single points, as long as neither
// crosses the other there: a hole may touch its shell or another hole, an
// island may lie in another polygon's hole. Rings that run along each other,
// cross, or meet twice so as to cut a polygon's interior apart are faults. The check does not stop at the first problem: it
// collects every finding as a reason, in a fixed order, so that the first
// serves as a summary and the whole list as a diagnosis. Every geometric
// decision is exact, so the verdict is the same on every machine.
//
// The edge pairs worth testing come from the overlay's intersection sweep,
// one sweep over every ring's edges for the rings' own pairs and the pairs
// between them, and the ring pairs from their boxes; points are located by
// walking a ring, or against bands of its edges once it has been asked often,
// and, where no rings cross, a polygon asked about many others locates one
// of each group of them that touch at vertices no other ring passes through
// (the group shares the answer), so the work grows with the edges and the
// pairs that meet, not with all pairs; the findings are those of testing
// every pair in order.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::validity {

struct ValidityReport {
    // The findings in the order they were found; each begins with the label
    // of the ring or the polygons it is about.
    std::vector<std::string> reasons;
    bool valid = true;  // exactly when there are no reasons
    // Where rings cross, touch themselves or run along each other: the
    // first few such points met, for messages that point at the fault
    // without listing the whole geometry. May be empty when a finding has
    // no one place (a hole outside its shell, an unclosed ring).
    std::vector<model::Point> where;
};

// How many points a report keeps in `where`.
inline constexpr std::size_t kWherePoints = 3;

// Rings are labelled "polygon {k} exterior" and "polygon {k} hole {i}",
// counted from 0. Ring orientation is not checked. The findings:
//   "{ring} has fewer than four coordinates", "... is not closed",
//   "... contains NaN or infinity", "... has zero signed area",
//   "... self-intersects" (check_ring),
//   "polygon {k} hole {i} is not strictly inside its shell" (it crosses or
//   runs along the shell, or lies outside it; touching it at a point is fine),
//   "polygon {k} holes {i} and {j} overlap",
//   "polygon {k} interior is disconnected" (its rings touch in a cycle),
//   "polygon components {i} and {j} overlap" (rings of the two cross or run
//   along each other, or one lies inside the other outside its holes).
// `rings_shaped`: every ring is known to pass ring_shape as Simple (the
// structural check every geometry operation runs first proved it), so the
// self-intersection test of each ring, which would find nothing, is skipped.
ValidityReport is_valid_polygonal(std::span<const model::Polygon> polygons, bool rings_shaped = false);

// Appends the findings about this ring alone, each the label followed by its
// text. A ring's edges join consecutive points; none joins the last point
// back to the first.
void check_ring(std::span<const model::Point> ring, std::string_view label, std::vector<std::string>& reasons,
                bool known_simple = false);

// The first `limit` points where a ring of finite points crosses, touches
// or runs back along itself, in the order of its edges.
std::vector<model::Point> self_intersection_points(std::span<const model::Point> ring, std::size_t limit);

// The ring with every point equal to the one before it dropped.
model::Ring without_repeated_points(std::span<const model::Point> ring);

// What a ring of finite points is, in the terms of check_ring: all on one
// line (or fewer than three distinct points), crossing or touching itself,
// or neither.
enum class RingShape { Simple, Flat, SelfIntersecting };
RingShape ring_shape(std::span<const model::Point> ring);

// Whether ring_shape would say Flat, without its self-intersection sweep.
bool ring_is_flat(std::span<const model::Point> ring);

// Whether some edge of a and some edge of b share at least one point
// (crossing, touching or along a stretch). Rings of fewer than two points
// have no edges.
bool rings_intersect(std::span<const model::Point> a, std::span<const model::Point> b);

}  // namespace qv::vector::overlay::validity
