#include <string>

#include "vector/overlay/sweep/sweep.hpp"
#include "vector/overlay/validity/point_location.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace qv::vector::overlay::validity {
namespace {

// Inside or on the boundary of `ring`, judged by the first point of `probe`;
// needs a probe point and a ring with an edge.
bool first_point_reaches(std::span<const Point> probe, std::span<const Point> ring) {
    return !probe.empty() && ring.size() >= 2 && locate(probe.front(), ring) != Location::Outside;
}

bool hole_strictly_inside(std::span<const Point> shell, std::span<const Point> hole) {
    if (rings_intersect(shell, hole) || hole.empty() || shell.size() < 2) {
        return false;
    }
    return locate(hole.front(), shell) == Location::Inside;
}

bool holes_overlap(std::span<const Point> a, std::span<const Point> b) {
    return rings_intersect(a, b) || first_point_reaches(a, b) || first_point_reaches(b, a);
}

bool is_endpoint(const Point& p, const Segment& s) noexcept { return p == s.start || p == s.end; }

// Some edge of a crosses an edge of b or touches the inside of one; shared
// vertices and shared collinear stretches do not count.
bool edges_conflict(std::span<const Point> a, std::span<const Point> b) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        const Segment ea{a[i], a[i + 1]};
        for (std::size_t j = 0; j + 1 < b.size(); ++j) {
            const Segment eb{b[j], b[j + 1]};
            const std::vector<Point> shared = sweep::intersections(ea, eb);
            if (shared.size() == 1 && !(is_endpoint(shared[0], ea) && is_endpoint(shared[0], eb))) {
                return true;
            }
        }
    }
    return false;
}

// Some point of `points` lies strictly inside `ring`; points on its boundary
// are passed over.
bool some_point_inside(std::span<const Point> points, std::span<const Point> ring) {
    if (points.empty() || ring.size() < 2) {
        return false;
    }
    for (const Point& p : points) {
        if (locate(p, ring) == Location::Inside) {
            return true;
        }
    }
    return false;
}

// Exteriors only: a polygon inside another's hole lies inside its exterior
// and counts as overlapping it.
bool components_overlap(const Polygon& a, const Polygon& b) {
    if (a.exterior.size() >= 2 && b.exterior.size() >= 2 && edges_conflict(a.exterior, b.exterior)) {
        return true;
    }
    return some_point_inside(a.exterior, b.exterior) || some_point_inside(b.exterior, a.exterior);
}

}  // namespace

bool rings_intersect(std::span<const Point> a, std::span<const Point> b) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        const Segment ea{a[i], a[i + 1]};
        for (std::size_t j = 0; j + 1 < b.size(); ++j) {
            if (!sweep::intersections(ea, Segment{b[j], b[j + 1]}).empty()) {
                return true;
            }
        }
    }
    return false;
}

ValidityReport is_valid_polygonal(std::span<const Polygon> polygons) {
    ValidityReport report;
    std::vector<std::string>& reasons = report.reasons;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        const Polygon& polygon = polygons[k];
        const std::string name = "polygon " + std::to_string(k);
        check_ring(polygon.exterior, name + " exterior", reasons);
        for (std::size_t i = 0; i < polygon.holes.size(); ++i) {
            const std::string hole = name + " hole " + std::to_string(i);
            check_ring(polygon.holes[i], hole, reasons);
            if (!hole_strictly_inside(polygon.exterior, polygon.holes[i])) {
                reasons.push_back(hole + " is not strictly inside its shell");
            }
        }
        for (std::size_t i = 0; i < polygon.holes.size(); ++i) {
            for (std::size_t j = i + 1; j < polygon.holes.size(); ++j) {
                if (holes_overlap(polygon.holes[i], polygon.holes[j])) {
                    reasons.push_back(name + " holes " + std::to_string(i) + " and " + std::to_string(j) +
                                      " overlap");
                }
            }
        }
    }
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        for (std::size_t j = i + 1; j < polygons.size(); ++j) {
            if (components_overlap(polygons[i], polygons[j])) {
                reasons.push_back("polygon components " + std::to_string(i) + " and " + std::to_string(j) +
                                  " overlap");
            }
        }
    }
    report.valid = reasons.empty();
    return report;
}

}  // namespace qv::vector::overlay::validity
