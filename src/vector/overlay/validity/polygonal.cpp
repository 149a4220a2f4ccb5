#include <memory>
#include <set>
#include <string>

#include "vector/overlay/sweep/sweep.hpp"
#include "vector/overlay/validity/edge_candidates.hpp"
#include "vector/overlay/validity/point_location.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace qv::vector::overlay::validity {
namespace {

bool is_endpoint(const Point& p, const Segment& s) noexcept { return p == s.start || p == s.end; }

Segment edge_of(std::span<const Point> ring, std::size_t k) noexcept { return {ring[k], ring[k + 1]}; }

// A proper crossing, or a vertex of one touching the inside of the other's
// edge, judged from the points the edges share; shared vertices and shared
// collinear stretches do not count.
bool shared_points_conflict(const std::vector<Point>& shared, const Segment& ea, const Segment& eb) noexcept {
    return shared.size() == 1 && !(is_endpoint(shared[0], ea) && is_endpoint(shared[0], eb));
}

bool edge_pair_conflicts(const Segment& ea, const Segment& eb) {
    return shared_points_conflict(sweep::intersections(ea, eb), ea, eb);
}

// A set of rings (the rings of one polygon, or the exteriors of all) with
// the pair tests the check asks of them. Rings within exact reach are judged
// from the edge pairs the sweep finds and from bands of their edges; any
// other ring (one with a NaN or an infinity, which the sweep passes over, or
// with coordinates so large or small that side tests round) is compared edge
// by edge with the other ring of the pair and located against every edge.
class RingSet {
public:
    explicit RingSet(std::vector<std::span<const Point>> rings) : rings_(std::move(rings)), banded_(rings_.size()) {
        std::vector<std::size_t> exact_index;
        std::vector<std::span<const Point>> exact;
        for (std::size_t r = 0; r < rings_.size(); ++r) {
            exact_.push_back(within_exact_reach(rings_[r]));
            if (exact_.back()) {
                exact_index.push_back(r);
                exact.push_back(rings_[r]);
            }
        }
        for (const auto& [first, second] : meeting_edges(exact)) {
            if (first.ring == second.ring) continue;
            const std::size_t a = exact_index[first.ring];
            const std::size_t b = exact_index[second.ring];
            // Rings crossing each other meet at many edge pairs; one
            // conflict settles the pair.
            if (conflicting_.contains({a, b})) continue;
            const Segment ea = edge_of(rings_[a], first.edge);
            const Segment eb = edge_of(rings_[b], second.edge);
            const std::vector<Point> shared = sweep::intersections(ea, eb);
            if (!shared.empty()) meeting_.insert({a, b});
            if (shared_points_conflict(shared, ea, eb)) conflicting_.insert({a, b});
        }
    }

    std::span<const Point> ring(std::size_t r) const noexcept { return rings_[r]; }

    // rings_intersect(ring a, ring b), a < b.
    bool intersect(std::size_t a, std::size_t b) const {
        if (exact_[a] && exact_[b]) return meeting_.contains({a, b});
        return rings_intersect(rings_[a], rings_[b]);
    }

    // Whether some edge of ring a conflicts with some edge of ring b, a < b.
    bool edges_conflict(std::size_t a, std::size_t b) const {
        if (exact_[a] && exact_[b]) return conflicting_.contains({a, b});
        for (std::size_t i = 0; i + 1 < rings_[a].size(); ++i) {
            for (std::size_t j = 0; j + 1 < rings_[b].size(); ++j) {
                if (edge_pair_conflicts(edge_of(rings_[a], i), edge_of(rings_[b], j))) return true;
            }
        }
        return false;
    }

    // Where p lies with respect to ring r, which has at least two points.
    Location locate_in(const Point& p, std::size_t r) {
        if (!exact_[r]) return locate(p, rings_[r]);
        if (!banded_[r]) banded_[r] = std::make_unique<BandedRing>(rings_[r]);
        return banded_[r]->locate(p);
    }

    // The pairs that box_candidate_pairs() keeps: no other pair can meet,
    // conflict or lie one inside the other.
    std::vector<std::pair<std::size_t, std::size_t>> candidate_pairs(std::size_t first) const {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        for (const auto& [i, j] : box_candidate_pairs(std::span(rings_).subspan(first))) {
            out.emplace_back(first + i, first + j);
        }
        return out;
    }

private:
    std::vector<std::span<const Point>> rings_;
    std::vector<bool> exact_;
    std::set<std::pair<std::size_t, std::size_t>> meeting_;
    std::set<std::pair<std::size_t, std::size_t>> conflicting_;
    std::vector<std::unique_ptr<BandedRing>> banded_;
};

// Inside or on the boundary of ring r, judged by the first point of ring
// `probe`; needs a probe point and a ring with an edge.
bool first_point_reaches(RingSet& rings, std::size_t probe, std::size_t r) {
    return !rings.ring(probe).empty() && rings.ring(r).size() >= 2 &&
           rings.locate_in(rings.ring(probe).front(), r) != Location::Outside;
}

// Ring 0 is the shell.
bool hole_strictly_inside(RingSet& rings, std::size_t hole) {
    if (rings.intersect(0, hole) || rings.ring(hole).empty() || rings.ring(0).size() < 2) {
        return false;
    }
    return rings.locate_in(rings.ring(hole).front(), 0) == Location::Inside;
}

bool holes_overlap(RingSet& rings, std::size_t a, std::size_t b) {
    return rings.intersect(a, b) || first_point_reaches(rings, a, b) || first_point_reaches(rings, b, a);
}

// Some point of ring `points` lies strictly inside ring r; points on its
// boundary are passed over.
bool some_point_inside(RingSet& rings, std::size_t points, std::size_t r) {
    if (rings.ring(points).empty() || rings.ring(r).size() < 2) {
        return false;
    }
    for (const Point& p : rings.ring(points)) {
        if (rings.locate_in(p, r) == Location::Inside) {
            return true;
        }
    }
    return false;
}

// Exteriors only: a polygon inside another's hole lies inside its exterior
// and counts as overlapping it.
bool components_overlap(RingSet& exteriors, std::size_t a, std::size_t b) {
    if (exteriors.ring(a).size() >= 2 && exteriors.ring(b).size() >= 2 && exteriors.edges_conflict(a, b)) {
        return true;
    }
    return some_point_inside(exteriors, a, b) || some_point_inside(exteriors, b, a);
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
        if (polygon.holes.empty()) {
            continue;
        }
        // Ring 0 is the exterior, ring 1 + i hole i.
        std::vector<std::span<const Point>> spans = {polygon.exterior};
        spans.insert(spans.end(), polygon.holes.begin(), polygon.holes.end());
        RingSet rings(std::move(spans));
        for (std::size_t i = 0; i < polygon.holes.size(); ++i) {
            const std::string hole = name + " hole " + std::to_string(i);
            check_ring(polygon.holes[i], hole, reasons);
            if (!hole_strictly_inside(rings, 1 + i)) {
                reasons.push_back(hole + " is not strictly inside its shell");
            }
        }
        for (const auto& [a, b] : rings.candidate_pairs(1)) {
            if (holes_overlap(rings, a, b)) {
                reasons.push_back(name + " holes " + std::to_string(a - 1) + " and " + std::to_string(b - 1) +
                                  " overlap");
            }
        }
    }
    std::vector<std::span<const Point>> spans;
    for (const Polygon& polygon : polygons) spans.push_back(polygon.exterior);
    RingSet exteriors(std::move(spans));
    for (const auto& [i, j] : exteriors.candidate_pairs(0)) {
        if (components_overlap(exteriors, i, j)) {
            reasons.push_back("polygon components " + std::to_string(i) + " and " + std::to_string(j) + " overlap");
        }
    }
    report.valid = reasons.empty();
    return report;
}

}  // namespace qv::vector::overlay::validity
