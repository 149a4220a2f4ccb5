#include "all_pairs_reference.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::validity::all_pairs {
namespace {

enum class Where { Outside, Inside, Boundary };

double side(const Point& a, const Point& b, const Point& p) {
    return exact::orient2d_with_stage(a.x, a.y, b.x, b.y, p.x, p.y).value;
}

bool on_edge(const Point& p, const Point& a, const Point& b) {
    return side(a, b, p) == 0.0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

Where where(const Point& p, std::span<const Point> ring) {
    long winding = 0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        const Point& a = ring[k];
        const Point& b = ring[k + 1];
        if (on_edge(p, a, b)) return Where::Boundary;
        if (a.y <= p.y && p.y < b.y && side(a, b, p) > 0.0) ++winding;
        else if (b.y <= p.y && p.y < a.y && side(a, b, p) < 0.0) --winding;
    }
    return winding != 0 ? Where::Inside : Where::Outside;
}

bool meet(std::span<const Point> a, std::span<const Point> b) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        for (std::size_t j = 0; j + 1 < b.size(); ++j)
            if (!sweep::intersections({a[i], a[i + 1]}, {b[j], b[j + 1]}).empty()) return true;
    return false;
}

void ring_findings(std::span<const Point> ring, const std::string& label, std::vector<std::string>& out) {
    const std::size_t n = ring.size();
    if (n < 4) {
        out.push_back(label + " has fewer than four coordinates");
        return;
    }
    if (ring.front().x != ring.back().x || ring.front().y != ring.back().y) out.push_back(label + " is not closed");
    for (const Point& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            out.push_back(label + " contains NaN or infinity");
            return;
        }
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (ring[k] == ring[k + 1]) {
            out.push_back(label + " has a zero-length edge");
            break;
        }
    }
    if (exact::signed_area2(ring) == 0.0) out.push_back(label + " has zero signed area");
    const std::size_t edges = n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
        for (std::size_t j = i + 2; j < edges; ++j) {
            if (i == 0 && j == edges - 1) continue;
            if (!sweep::intersections({ring[i], ring[i + 1]}, {ring[j], ring[j + 1]}).empty()) {
                out.push_back(label + " self-intersects");
                return;
            }
        }
    }
}

bool reaches(std::span<const Point> probe, std::span<const Point> ring) {
    return !probe.empty() && ring.size() >= 2 && where(probe.front(), ring) != Where::Outside;
}

bool shared_vertex(const Point& p, const Segment& a, const Segment& b) {
    return (p == a.start || p == a.end) && (p == b.start || p == b.end);
}

bool exteriors_overlap(std::span<const Point> a, std::span<const Point> b) {
    if (a.size() >= 2 && b.size() >= 2) {
        for (std::size_t i = 0; i + 1 < a.size(); ++i) {
            for (std::size_t j = 0; j + 1 < b.size(); ++j) {
                const Segment ea{a[i], a[i + 1]};
                const Segment eb{b[j], b[j + 1]};
                const std::vector<Point> points = sweep::intersections(ea, eb);
                if (points.size() == 1 && !shared_vertex(points[0], ea, eb)) return true;
            }
        }
    }
    for (const auto& [points, ring] : {std::pair{a, b}, std::pair{b, a}}) {
        if (points.empty() || ring.size() < 2) continue;
        for (const Point& p : points)
            if (where(p, ring) == Where::Inside) return true;
    }
    return false;
}

}  // namespace

ValidityReport is_valid_polygonal(std::span<const Polygon> polygons) {
    ValidityReport report;
    std::vector<std::string>& out = report.reasons;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        const Polygon& polygon = polygons[k];
        const std::string name = "polygon " + std::to_string(k);
        ring_findings(polygon.exterior, name + " exterior", out);
        for (std::size_t i = 0; i < polygon.holes.size(); ++i) {
            const Ring& hole = polygon.holes[i];
            const std::string label = name + " hole " + std::to_string(i);
            ring_findings(hole, label, out);
            const bool inside = !meet(polygon.exterior, hole) && !hole.empty() && polygon.exterior.size() >= 2 &&
                                where(hole.front(), polygon.exterior) == Where::Inside;
            if (!inside) out.push_back(label + " is not strictly inside its shell");
        }
        for (std::size_t i = 0; i < polygon.holes.size(); ++i) {
            for (std::size_t j = i + 1; j < polygon.holes.size(); ++j) {
                const Ring& a = polygon.holes[i];
                const Ring& b = polygon.holes[j];
                if (meet(a, b) || reaches(a, b) || reaches(b, a))
                    out.push_back(name + " holes " + std::to_string(i) + " and " + std::to_string(j) + " overlap");
            }
        }
    }
    for (std::size_t i = 0; i < polygons.size(); ++i)
        for (std::size_t j = i + 1; j < polygons.size(); ++j)
            if (exteriors_overlap(polygons[i].exterior, polygons[j].exterior))
                out.push_back("polygon components " + std::to_string(i) + " and " + std::to_string(j) + " overlap");
    report.valid = out.empty();
    return report;
}

}  // namespace qv::vector::overlay::validity::all_pairs
