// Whether a polygon set is well formed: closed rings of at least four finite
// points without zero-length edges, zero area or self-intersections, holes
// strictly inside their shell and apart from each other, and polygons whose
// interiors do not overlap. The check does not stop at the first problem: it
// collects every finding as a reason, in a fixed order, so that the first
// serves as a summary and the whole list as a diagnosis. Every geometric
// decision is exact, so the verdict is the same on every machine.
//
// The edge pairs worth testing come from the overlay's intersection sweep and
// the ring pairs from their boxes, and points are located against bands of a
// ring's edges, so the work grows with the edges and the pairs that meet, not
// with all pairs; the findings are those of testing every pair in order.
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
};

// Rings are labelled "polygon {k} exterior" and "polygon {k} hole {i}",
// counted from 0. Ring orientation is not checked.
ValidityReport is_valid_polygonal(std::span<const Polygon> polygons);

// Appends the findings about this ring alone, each the label followed by its
// text. A ring's edges join consecutive points; none joins the last point
// back to the first.
void check_ring(std::span<const Point> ring, std::string_view label, std::vector<std::string>& reasons);

// Whether some edge of a and some edge of b share at least one point
// (crossing, touching or along a stretch). Rings of fewer than two points
// have no edges.
bool rings_intersect(std::span<const Point> a, std::span<const Point> b);

}  // namespace qv::vector::overlay::validity
