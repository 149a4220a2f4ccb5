// Few segments are met pair by pair: every pair whose boxes overlap is tested
// directly, which costs less than keeping a sweep's active set.
#pragma once

#include <algorithm>
#include <cstddef>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

// Up to this many segments the pairs are tested directly.
inline constexpr std::size_t kPairwiseSegments = 128;

// Whether the closed boxes of two segments overlap: no other pair can share
// a point.
inline bool boxes_overlap(const Segment& p, const Segment& q) noexcept {
    return std::max(std::min(p.start.x, p.end.x), std::min(q.start.x, q.end.x)) <=
               std::min(std::max(p.start.x, p.end.x), std::max(q.start.x, q.end.x)) &&
           std::max(std::min(p.start.y, p.end.y), std::min(q.start.y, q.end.y)) <=
               std::min(std::max(p.start.y, p.end.y), std::max(q.start.y, q.end.y));
}

}  // namespace qv::vector::overlay::sweep
