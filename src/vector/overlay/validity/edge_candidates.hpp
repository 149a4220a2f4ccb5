// Where to look for meetings between ring edges without comparing every edge
// with every other: the edge pairs that share a point, found by the overlay's
// intersection sweep, and the ring pairs whose boxes overlap. The exact pair
// tests then run on these candidates alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::validity {

// The sweep orders its events by the total order, in which -0 comes before
// +0, so an edge ending at x = -0 would leave the sweep before one starting
// at x = +0 at the same point arrives. Both zeros are the same number to the
// pair tests, so the sweep sees them as one.
inline model::Point unsigned_zeros(const model::Point& p) noexcept { return {p.x + 0.0, p.y + 0.0}; }

// Active edges the list sweep may pass over per edge and per meeting before
// the full sweep, bounded by the meetings, takes over.
inline constexpr std::uint64_t kListBudget = 1024;

// Edge `edge` of ring `ring` joins its points edge and edge + 1.
struct RingEdge {
    std::size_t ring = 0;
    std::size_t edge = 0;
    auto operator<=>(const RingEdge&) const = default;
};

// Whether two segments (either may be a single point) share a point, from
// the exact side tests alone: they cross, or an end of one lies on the other.
bool segments_share_a_point(const model::Segment& p, const model::Segment& q) noexcept;

// Whether edges i < j of a ring without repeated points meet wrongly: they
// are not neighbours and share a point, or they are neighbours and share
// more than the vertex between them (one doubles back along the other). On
// a `closed` ring the first and the last edge are neighbours across the
// closing point.
bool edges_meet_wrongly(std::span<const model::Point> ring, std::size_t i, std::size_t j, bool closed);

// Whether the two segments cross at a point inside both, from the exact side
// tests alone: each has its ends strictly on opposite sides of the other's
// line. The rounded crossing point cannot tell this: at large magnitudes it
// may land on an end of either segment.
bool segments_cross_properly(const model::Segment& p, const model::Segment& q) noexcept;

// Which pairs meeting_edges lists: every pair; all but those of neighbouring
// edges of one ring (consecutive, or the first and the last of a ring whose
// first and last points are equal), which always share their vertex and are
// better tested for doubling back along the ring itself; or only pairs of
// edges of two different rings.
enum class EdgePairs { All, AllButNeighbours, BetweenRings };

// Every pair of edges of the rings that share at least one point, first < second,
// ascending, of the kind `wanted` asks for. Every ring must be within_exact_reach.
std::vector<std::pair<RingEdge, RingEdge>> meeting_edges(std::span<const std::span<const model::Point>> rings,
                                                         EdgePairs wanted = EdgePairs::All);

// Whether every coordinate of the ring is zero or of magnitude between
// 2^-400 and 2^400. There the orientation test is exact: no product of
// coordinate differences or of their rounding errors overflows, and all are
// multiples of 2^-904, so none loses bits to underflow. Outside, a rounded
// side test may say "on the line" where the point is not, and the edges the
// sweep rules out could still pass the written pair test; such rings are
// compared edge by edge instead.
bool within_exact_reach(std::span<const model::Point> ring) noexcept;

// The pairs (i, j), i < j, ascending, of rings that may have a point in
// common or lie one inside the other. A pair left out has disjoint boxes and
// both rings within exact reach with their first and last points at the same height: no
// edge of one meets the other, and no point of one is on or inside the other
// (the crossings of a horizontal line left of a ring cancel out when the ring
// ends at the height it starts). Empty rings pair with nothing.
std::vector<std::pair<std::size_t, std::size_t>> box_candidate_pairs(std::span<const std::span<const model::Point>> rings);

}  // namespace qv::vector::overlay::validity
