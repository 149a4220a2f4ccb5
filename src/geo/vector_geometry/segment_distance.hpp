// A point's distance to a segment, compared exactly: with the tolerance a
// simplification keeps or drops a vertex by, and with another point's
// distance to the same segment when looking for the farthest. The squared
// distance is computed in floating point with a bound on its error; only
// when the bound leaves the comparison open is it decided in exact dyadic
// arithmetic, so a vertex exactly at the tolerance is dropped and equally
// far vertices tie, at every magnitude. The point and segment are first
// moved to the segment's first end whenever that is exact, so the bound
// follows the segment's size rather than its distance from the origin.
#pragma once

#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// The squared distance from a point to the closed segment a-b, and what is
// needed to compare it exactly later.
struct SegmentDistance {
    vector::geometry::Coord p;
    vector::geometry::Coord a;
    vector::geometry::Coord b;
    double squared = 0.0;  // rounded
    double error = 0.0;    // a bound on |squared - the exact value|; infinite when unknown
};

SegmentDistance segment_distance(const vector::geometry::Coord& p, const vector::geometry::Coord& a,
                                 const vector::geometry::Coord& b);

// Whether the distance is greater than the tolerance (the exact square of
// the tolerance, not its rounded one).
bool farther_than(const SegmentDistance& d, double tolerance);

// Whether u is farther from its segment than v from its own.
bool farther(const SegmentDistance& u, const SegmentDistance& v);

}  // namespace qv::geo::vector_geometry
