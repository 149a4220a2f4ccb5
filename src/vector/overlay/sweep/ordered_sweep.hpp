// The pairs of segments that share a point, found by a sweep that keeps the
// active segments ordered by height and looks only at neighbours, at the
// segments through each event point and at the crossings of neighbours, so
// that its work grows with the number of segments and of meeting pairs, not
// with the number of segments that are merely active together.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

using SegmentPair = std::pair<std::uint64_t, std::uint64_t>;

// Whether every coordinate of the segments marked in `swept` lies within the
// reach of the ordered sweep's exact comparisons: zero, or of magnitude
// between 2^-60 and 2^60, so that no product of its expansions overflows or
// underflows.
bool ordered_sweep_applies(std::span<const model::Segment> segments, const std::vector<bool>& swept) noexcept;

// Every pair (i, j), i < j, of the segments marked in `swept` that share at
// least one point, ascending. Needs ordered_sweep_applies.
std::vector<SegmentPair> ordered_meeting_pairs(std::span<const model::Segment> segments, const std::vector<bool>& swept);

}  // namespace qv::vector::overlay::sweep
