#include "vector/overlay/faces/point_location.hpp"

#include <algorithm>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::overlay::faces {

RingLocation locate_in_ring(std::span<const model::Point> ring, double qx, double qy) {
    if (ring.size() < 2) return RingLocation::Outside;
    long long winding = 0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const model::Point& e = ring[i];
        const model::Point& f = ring[i + 1];
        // Most edges are decided by comparisons alone, with the answer the
        // side test would give (every comparison is false for NaN, which
        // then takes the full test). Above or below the edge's heights, q
        // is off it and not beside it.
        if ((qy < e.y && qy < f.y) || (qy > e.y && qy > f.y)) continue;
        // East of both ends, q is off the edge and right of it when it runs
        // up, left of it when it runs down: no count either way.
        if (qx > e.x && qx > f.x) continue;
        // West of both ends, q is off the edge and on the side that counts.
        if (qx < e.x && qx < f.x) {
            if (e.y <= qy && qy < f.y) {
                ++winding;
            } else if (f.y <= qy && qy < e.y) {
                --winding;
            }
            continue;
        }
        const double side = exact::predicates::orient2d_with_stage(e.x, e.y, f.x, f.y, qx, qy).value;
        const bool in_box = std::min(e.x, f.x) <= qx && qx <= std::max(e.x, f.x) &&
                            std::min(e.y, f.y) <= qy && qy <= std::max(e.y, f.y);
        if (in_box && side == 0.0) return RingLocation::Boundary;
        // Half-open in y so that a vertex the ray passes through counts once;
        // horizontal edges never count.
        if (e.y <= qy && qy < f.y && side > 0.0) {
            ++winding;
        } else if (f.y <= qy && qy < e.y && side < 0.0) {
            --winding;
        }
    }
    return winding != 0 ? RingLocation::Inside : RingLocation::Outside;
}

bool inside_polygon_set(std::span<const model::Polygon> polygons, double qx, double qy) {
    for (const model::Polygon& polygon : polygons) {
        const RingLocation outer = locate_in_ring(polygon.exterior, qx, qy);
        if (outer == RingLocation::Outside) continue;
        if (outer == RingLocation::Boundary) return false;
        bool in_a_hole = false;
        for (const model::Ring& hole : polygon.holes) {
            if (hole.size() < 2) continue;
            const RingLocation location = locate_in_ring(hole, qx, qy);
            if (location == RingLocation::Boundary) return false;
            if (location == RingLocation::Inside) {
                in_a_hole = true;
                break;
            }
        }
        if (!in_a_hole) return true;
    }
    return false;
}

}  // namespace qv::vector::overlay::faces
