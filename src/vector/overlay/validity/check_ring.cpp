#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/sweep/active_list.hpp"
#include "vector/overlay/sweep/pairwise.hpp"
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

bool self_intersects_by_pairs(std::span<const model::Point> ring, bool closed) {
    const std::size_t edges = ring.size() - 1;
    for (std::size_t i = 0; i < edges; ++i) {
        for (std::size_t j = i + 1; j < edges; ++j) {
            if (edges_meet_wrongly(ring, i, j, closed)) return true;
        }
    }
    return false;
}

// The ring's points are all finite and no two consecutive ones equal; within
// exact reach the sweep finds every pair of edges that share a point.
bool self_intersects(std::span<const model::Point> ring, bool closed) {
    if (ring.size() < 3) return false;
    if (!within_exact_reach(ring)) return self_intersects_by_pairs(ring, closed);
    const std::size_t edges = ring.size() - 1;
    if (edges <= sweep::kPairwiseSegments) {
        // The pairs the sweep would report, tested as they come: neighbours
        // always share their vertex, other pairs only where their boxes meet.
        std::vector<model::Segment> segments;
        segments.reserve(edges);
        for (std::size_t i = 0; i < edges; ++i) segments.push_back({ring[i], ring[i + 1]});
        return !sweep::for_overlapping_boxes(segments, [&](std::size_t i, std::size_t j) {
            if (j == i + 1 || (closed && i == 0 && j == edges - 1)) return !edges_meet_wrongly(ring, i, j, closed);
            return sweep::diagonal_ranges_apart(segments[i], segments[j]) ||
                   !segments_share_a_point(segments[i], segments[j]);
        });
    }
    std::vector<model::Segment> segments;
    segments.reserve(edges);
    for (std::size_t i = 0; i < edges; ++i) segments.push_back({unsigned_zeros(ring[i]), unsigned_zeros(ring[i + 1])});
    // The list sweep stops at the first wrong pair; neighbours, which always
    // share their vertex, need only the test of doubling back.
    bool found = false;
    const bool listed = sweep::for_active_pairs(segments, kListBudget, [&](std::uint64_t p, std::uint64_t q) -> std::uint64_t {
        if (found) return 0;
        const std::size_t i = std::min(p, q);
        const std::size_t j = std::max(p, q);
        if (j == i + 1 || (closed && i == 0 && j == edges - 1)) {
            found = edges_meet_wrongly(ring, i, j, closed);
            return 1;
        }
        // Non-neighbours apart along a diagonal share no point (within
        // exact reach, doubling a coordinate is exact).
        found = !sweep::diagonal_ranges_apart(segments[i], segments[j]) &&
                segments_share_a_point(segments[i], segments[j]);
        return found ? 1 : 0;
    });
    if (listed) return found;
    const std::span<const model::Point> rings[] = {ring};
    for (const auto& [first, second] : meeting_edges(rings)) {
        if (edges_meet_wrongly(ring, first.edge, second.edge, closed)) return true;
    }
    return false;
}

}  // namespace

std::vector<model::Point> self_intersection_points(std::span<const model::Point> raw, std::size_t limit) {
    const model::Ring ring = without_repeated_points(raw);
    std::vector<model::Point> out;
    if (ring.size() < 3) return out;
    const bool closed = ring.front() == ring.back();
    const auto add = [&](std::size_t i, std::size_t j) {
        if (!edges_meet_wrongly(ring, i, j, closed)) return;
        for (const model::Point& p :
             sweep::intersections(model::Segment{ring[i], ring[i + 1]}, model::Segment{ring[j], ring[j + 1]})) {
            if (out.size() < limit && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
        }
    };
    if (within_exact_reach(ring)) {
        const std::span<const model::Point> rings[] = {ring};
        for (const auto& [first, second] : meeting_edges(rings)) {
            add(first.edge, second.edge);
            if (out.size() >= limit) break;
        }
    } else {
        for (std::size_t i = 0; i + 1 < ring.size() && out.size() < limit; ++i)
            for (std::size_t j = i + 1; j + 1 < ring.size() && out.size() < limit; ++j) add(i, j);
    }
    return out;
}

model::Ring without_repeated_points(std::span<const model::Point> ring) {
    model::Ring out;
    out.reserve(ring.size());
    for (const model::Point& p : ring) {
        if (out.empty() || !(out.back() == p)) out.push_back(p);
    }
    return out;
}

void check_ring(std::span<const model::Point> ring, std::string_view label, std::vector<std::string>& reasons,
                bool known_simple) {
    const std::size_t n = ring.size();
    if (n < 4) {
        add_reason(reasons, label, "has fewer than four coordinates");
        return;
    }
    const bool closed = ring.front().x == ring.back().x && ring.front().y == ring.back().y;
    if (!closed) {
        add_reason(reasons, label, "is not closed");
    }
    for (const model::Point& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            add_reason(reasons, label, "contains NaN or infinity");
            return;
        }
    }
    // A repeated point adds an edge of no length, which bounds nothing and
    // crosses nothing: the ring is judged without it.
    const model::Ring points = without_repeated_points(ring);
    if (exact::predicates::signed_area2(points) == 0.0) {
        add_reason(reasons, label, "has zero signed area");
    }
    if (!known_simple && self_intersects(points, closed)) {
        add_reason(reasons, label, "self-intersects");
    }
}

// Every point on the line through the first two distinct ones (a repeated
// point is the point before it); most rings leave it at their third point.
bool ring_is_flat(std::span<const model::Point> ring) {
    std::size_t second = 1;
    while (second < ring.size() && ring[second] == ring[0]) ++second;
    for (std::size_t k = second + 1; k < ring.size(); ++k) {
        if (exact::predicates::orient2d_with_stage(ring[0].x, ring[0].y, ring[second].x, ring[second].y, ring[k].x,
                                                   ring[k].y)
                .value != 0.0)
            return false;
    }
    return true;
}

RingShape ring_shape(std::span<const model::Point> ring) {
    if (ring_is_flat(ring)) return RingShape::Flat;
    const model::Ring points = without_repeated_points(ring);
    const bool closed = ring.front().x == ring.back().x && ring.front().y == ring.back().y;
    return self_intersects(points, closed) ? RingShape::SelfIntersecting : RingShape::Simple;
}

}  // namespace qv::vector::overlay::validity
