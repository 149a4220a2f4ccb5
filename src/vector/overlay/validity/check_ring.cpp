#include <cmath>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/sweep/sweep.hpp"
#include "vector/overlay/validity/edge_candidates.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace qv::vector::overlay::validity {
namespace {

void add_reason(std::vector<std::string>& reasons, std::string_view label, std::string_view text) {
    std::string reason(label);
    reason += ' ';
    reason += text;
    reasons.push_back(std::move(reason));
}

// Every pair of non-consecutive edges, bar the first and the last.
bool self_intersects_by_pairs(std::span<const Point> ring) {
    const std::size_t edges = ring.size() - 1;
    for (std::size_t i = 0; i < edges; ++i) {
        const Segment a{ring[i], ring[i + 1]};
        for (std::size_t j = i + 2; j < edges; ++j) {
            // The first and the last edge meet at the closing point.
            if (i == 0 && j == edges - 1) {
                continue;
            }
            if (!sweep::intersections(a, Segment{ring[j], ring[j + 1]}).empty()) {
                return true;
            }
        }
    }
    return false;
}

// The ring's points are all finite here; within exact reach the sweep finds
// every pair of edges that share a point.
bool self_intersects(std::span<const Point> ring) {
    if (!within_exact_reach(ring)) {
        return self_intersects_by_pairs(ring);
    }
    const std::size_t edges = ring.size() - 1;
    const std::span<const Point> rings[] = {ring};
    for (const auto& [first, second] : meeting_edges(rings)) {
        const std::size_t i = first.edge;
        const std::size_t j = second.edge;
        // Consecutive edges always meet, and the first and the last edge
        // meet at the closing point.
        if (j < i + 2 || (i == 0 && j == edges - 1)) {
            continue;
        }
        if (!sweep::intersections(Segment{ring[i], ring[i + 1]}, Segment{ring[j], ring[j + 1]}).empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

void check_ring(std::span<const Point> ring, std::string_view label, std::vector<std::string>& reasons) {
    const std::size_t n = ring.size();
    if (n < 4) {
        add_reason(reasons, label, "has fewer than four coordinates");
        return;
    }
    if (ring.front().x != ring.back().x || ring.front().y != ring.back().y) {
        add_reason(reasons, label, "is not closed");
    }
    for (const Point& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            add_reason(reasons, label, "contains NaN or infinity");
            return;
        }
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (ring[k] == ring[k + 1]) {
            add_reason(reasons, label, "has a zero-length edge");
            break;
        }
    }
    if (exact::signed_area2(ring) == 0.0) {
        add_reason(reasons, label, "has zero signed area");
    }
    if (self_intersects(ring)) {
        add_reason(reasons, label, "self-intersects");
    }
}

}  // namespace qv::vector::overlay::validity
