#include "vector/overlay/assembly/build_polygonal.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/assembly/canonical_ring.hpp"
#include "vector/overlay/validity/point_location.hpp"

namespace qv::vector::overlay::assembly {
namespace {

// The area of a closed ring as a fan of triangles from its first point, summed
// in double arithmetic. It only ranks shells that contain the same hole
// vertex, so the rounding of the sum does not need to be exact.
double fan_area(const model::Ring& ring) {
    if (ring.size() < 4) return 0.0;
    const model::Point& apex = ring[0];
    const std::size_t k = ring.size() - 1;
    double sum = 0.0;
    for (std::size_t i = 1; i + 1 < k; ++i) {
        sum += exact::predicates::orient2d_with_stage(apex.x, apex.y, ring[i].x, ring[i].y, ring[i + 1].x, ring[i + 1].y)
                   .value;
    }
    return std::abs(sum * 0.5);
}

bool starts_before(const model::Ring& a, const model::Ring& b) { return point_precedes(a.front(), b.front()); }

struct Bounds {
    double low_x, low_y, high_x, high_y;
};

Bounds bounds_of(const model::Ring& ring) {
    Bounds b{ring.front().x, ring.front().y, ring.front().x, ring.front().y};
    for (const model::Point& p : ring) {
        b.low_x = std::min(b.low_x, p.x);
        b.low_y = std::min(b.low_y, p.y);
        b.high_x = std::max(b.high_x, p.x);
        b.high_y = std::max(b.high_y, p.y);
    }
    return b;
}

bool bounds_hold(const Bounds& outer, const Bounds& inner) {
    return outer.low_x <= inner.low_x && inner.high_x <= outer.high_x && outer.low_y <= inner.low_y &&
           inner.high_y <= outer.high_y;
}

// Whether the shell holds the hole: the rings of a result never cross, so
// the first vertex of the hole off the shell's boundary tells. A hole may
// touch its own shell, and an island in the hole may touch the hole, at any
// of its vertices. A long shell that places many holes files its edges by
// height, so that each point costs the edges near its height rather than the
// whole ring.
bool holds(validity::RingLocator& shell, const model::Ring& hole) {
    for (const model::Point& p : hole) {
        const validity::Location where = shell.locate(p);
        if (where != validity::Location::Boundary) return where == validity::Location::Inside;
    }
    return false;
}

}  // namespace

model::OverlayOutcome<model::MultiPolygon> build_polygonal(std::vector<model::Ring> rings) {
    std::vector<model::Ring> shells;
    std::vector<model::Ring> holes;
    for (model::Ring& ring : rings) {
        const double area = exact::predicates::signed_area2(ring);
        if (area > 0.0) {
            shells.push_back(canonicalize(std::move(ring), true));
        } else if (area < 0.0) {
            holes.push_back(canonicalize(std::move(ring), false));
        }
    }

    model::MultiPolygon result;
    result.polygons.reserve(shells.size());
    for (model::Ring& shell : shells) result.polygons.push_back(model::Polygon{std::move(shell), {}});
    // A shell's area only ranks it against another shell holding the same
    // hole, so it is summed the first time that happens: most shells hold no
    // hole, or the only one that holds it.
    std::vector<double> areas(result.polygons.size(), 0.0);
    std::vector<char> area_known(result.polygons.size(), 0);
    const auto area_of = [&](std::size_t i) {
        if (area_known[i] == 0) {
            areas[i] = fan_area(result.polygons[i].exterior);
            area_known[i] = 1;
        }
        return areas[i];
    };

    std::vector<Bounds> shell_bounds;
    shell_bounds.reserve(result.polygons.size());
    for (const model::Polygon& polygon : result.polygons) shell_bounds.push_back(bounds_of(polygon.exterior));
    std::vector<validity::RingLocator> locators;
    locators.reserve(result.polygons.size());
    for (const model::Polygon& polygon : result.polygons) locators.emplace_back(polygon.exterior);
    for (model::Ring& hole : holes) {
        const Bounds hole_bounds = bounds_of(hole);
        std::size_t choice = result.polygons.size();
        for (std::size_t i = 0; i < result.polygons.size(); ++i) {
            if (!bounds_hold(shell_bounds[i], hole_bounds) || !holds(locators[i], hole)) continue;
            if (choice == result.polygons.size() || model::total_order_compare(area_of(i), area_of(choice)) < 0)
                choice = i;
        }
        if (choice == result.polygons.size()) return model::overlay_error("orphan hole after face assembly");
        result.polygons[choice].holes.push_back(std::move(hole));
    }

    for (model::Polygon& polygon : result.polygons)
        if (polygon.holes.size() >= 2) std::stable_sort(polygon.holes.begin(), polygon.holes.end(), starts_before);
    if (result.polygons.size() >= 2) {
        std::stable_sort(result.polygons.begin(), result.polygons.end(),
                         [](const model::Polygon& a, const model::Polygon& b) { return starts_before(a.exterior, b.exterior); });
    }
    return result;
}

}  // namespace qv::vector::overlay::assembly
