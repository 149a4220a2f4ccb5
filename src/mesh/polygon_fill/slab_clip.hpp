// Cutting a closed contour to a vertical slab a <= x <= b, so that a long
// run of overlapping contours can be filled a slab at a time. The filled
// area inside the slab is unchanged: the parts of the contour outside it
// are replaced by straight runs along the slab's sides between the points
// where the contour crosses them, which no point inside the slab can tell
// apart. A crossing point is computed from its edge alone, the same way
// whichever slab asks, so neighbouring slabs meet on the same vertices and
// their triangles leave no crack between them.
#pragma once

#include <vector>

namespace qv::mesh::polygon_fill {

struct PointD {
    double x = 0;
    double y = 0;
    bool operator==(const PointD&) const = default;
};

// The contour's vertices inside the slab (its sides included) and its
// crossings of the sides, in contour order from the end of its first edge;
// empty when no part of it lies in the slab. The contour closes from its
// last vertex to its first.
std::vector<PointD> clip_to_slab(const std::vector<PointD>& contour, double a, double b);

}  // namespace qv::mesh::polygon_fill
