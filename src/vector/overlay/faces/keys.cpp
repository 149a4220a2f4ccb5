/*
 * Turns points and segments into integer keys, so that comparing and sorting them involves no
 * floating-point comparison and even NaN coordinates order consistently.
 */
#include "vector/overlay/faces/keys.hpp"

#include <bit>

namespace qv::vector::overlay::faces {

PointKey point_key(const model::Point& point) noexcept {
    return PointKey{std::bit_cast<std::uint64_t>(point.x), std::bit_cast<std::uint64_t>(point.y)};
}

EdgeKey edge_key(const model::Segment& segment) noexcept {
    const PointKey a = point_key(segment.start);
    const PointKey b = point_key(segment.end);
    return b < a ? EdgeKey{b, a} : EdgeKey{a, b};
}

}  // namespace qv::vector::overlay::faces
