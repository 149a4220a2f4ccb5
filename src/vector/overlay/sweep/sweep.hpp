// Cuts the overlay's edges into atomic segments: pieces between grid points,
// cut wherever two edges meet and wherever an edge passes close to a grid
// vertex of the subdivision, which face classification and stitching then
// treat as the edges of a planar subdivision.
//
// Every side-of-line decision is the sign of the exact orientation test; the
// only inexact arithmetic is the final rounding of a crossing point and the
// closeness test of snap rounding.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

// The points two segments have in common: empty when they share none; one
// point for a proper crossing (computed from exact numerators and rounded by
// two divisions), for an endpoint touching the other segment and for
// collinear segments meeting in a single endpoint; the two ends of the shared
// stretch, ascending by x then y in the total order, for collinear segments
// overlapping along a stretch of positive length. Either segment may have
// zero length.
std::vector<model::Point> intersections(const model::Segment& s1, const model::Segment& s2);

// The same points written to `out` without allocating; returns how many.
std::size_t intersections_into(const model::Segment& s1, const model::Segment& s2, model::Point (&out)[4]);

enum class EventKind : std::uint8_t { Start = 0, End = 1 };

// A segment's start event sits at its lesser endpoint (smaller x, then
// smaller y, in the total order), its end event at the greater one.
struct Event {
    model::Point point;
    std::uint64_t segment = 0;  // position in the segment list
    EventKind kind = EventKind::Start;
};

// Two events per segment, ascending by x, y (total order), kind (start before
// end at the same point) and segment index: no two events compare equal.
std::vector<Event> events(std::span<const model::Segment> segments);

// A pair of segments that share at least one point. `later` is the one whose
// start event comes after the other's; `points` is
// intersections(segments[later], segments[earlier]).
struct Meeting {
    std::uint64_t later = 0;
    std::uint64_t earlier = 0;
    std::vector<model::Point> points;
};

// Every pair of segments that share a point, found by a sweep over the
// events: a starting segment is tested against the active segments whose
// height range overlaps its own; when long segments lying side by side make
// those tests outnumber the segments and meetings many times over, a sweep
// that keeps the active segments in height order finds the pairs instead.
// In the order of the later segment's start event, then of the earlier
// segment's index.
std::vector<Meeting> meetings(std::span<const model::Segment> segments);

// The meetings snap rounding needs: those of meetings() less the pairs that
// share an end (to the bit) on the grid of `step` and meet nowhere else,
// whose one meeting point is an end of both already.
std::vector<Meeting> meetings_to_cut(std::span<const model::Segment> segments, double step);

// Whether the point of the segment nearest to v lies in v's pixel, the closed
// square of half-side `half_step` centred on v.
bool passes_through_pixel(const model::Segment& segment, const model::Point& v, double half_step) noexcept;

// The atomic segments of the edges (none of zero length; every coordinate a
// multiple of `step`): each edge cut at its meeting points with the others,
// rounded to the grid, and at every hot pixel (an endpoint or a rounded
// meeting point) it passes through. The pieces of segment 0 in order along
// it, then those of segment 1, and so on, each directed like its edge; a piece
// two edges share appears once per edge. Fails with "non-finite
// exact-rational intersection" when a rounded meeting point is not finite.
model::OverlayOutcome<std::vector<model::Segment>> snap_rounded_atomic_segments(std::span<const model::Segment> segments,
                                                                  double step);

}  // namespace qv::vector::overlay::sweep
