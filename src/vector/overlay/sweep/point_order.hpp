// The order of points the sweep walks and sorts by: x, then y, each in the
// total order of doubles (so -0.0 comes before +0.0 and no two different bit
// patterns tie).
#pragma once

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

inline int compare_points(const model::Point& p, const model::Point& q) noexcept {
    const int by_x = model::total_order_compare(p.x, q.x);
    return by_x != 0 ? by_x : model::total_order_compare(p.y, q.y);
}

inline bool point_precedes(const model::Point& p, const model::Point& q) noexcept {
    return compare_points(p, q) < 0;
}

}  // namespace qv::vector::overlay::sweep
