// A polygonal region that many geometries meet, each on its own: converted,
// checked and indexed once, so that a geometry pays for the part of the
// region near it. One far from the region's edges lies wholly inside it or
// wholly outside, which the index decides without an overlay; one near them
// meets only the region's polygons near it. Either way the answer is the one
// the overlay of the geometry with the whole region gives: the same grid,
// the same checks and messages, the same bytes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vector/geometry/geometry.hpp"
#include "vector/geometry/geometry_error.hpp"
#include "vector/geometry/region_index.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::geometry {

class PreparedRegion {
public:
    // Nothing when the region is not polygonal or does not pass the
    // overlay's check: then each geometry goes through the plain overlay,
    // which reports the fault where it always has.
    static std::optional<PreparedRegion> prepare(const Geometry& region);

    // exact_overlay(geometry, region, operation, Intersection, rings_shaped).
    GeometryResult<Geometry> intersection(const Geometry& geometry, std::string_view operation,
                                          bool rings_shaped = false) const;

private:
    PreparedRegion(overlay::model::MultiPolygon region, double max_magnitude);

    overlay::model::MultiPolygon region_;
    std::vector<EdgeBox> part_boxes_;
    double max_magnitude_ = 0.0;
    // One small polygon without holes may snap to a rectangle, and a feature
    // that does too meets it by the overlay's rectangle road. (A ring of more
    // points that snaps to a rectangle goes the general way, whose answer is
    // as exact.)
    bool small_ = false;
    std::optional<RegionIndex> index_;
};

}  // namespace qv::vector::geometry
