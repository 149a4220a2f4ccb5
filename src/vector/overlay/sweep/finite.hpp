// Whether a segment's coordinates are all finite: a segment with a NaN or an
// infinity has no side test and lies on nothing.
#pragma once

#include <cmath>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

inline bool finite_segment(const model::Segment& s) noexcept {
    return std::isfinite(s.start.x) && std::isfinite(s.start.y) && std::isfinite(s.end.x) &&
           std::isfinite(s.end.y);
}

}  // namespace qv::vector::overlay::sweep
