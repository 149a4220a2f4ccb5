#include "vector/overlay/model/model.hpp"

#include <bit>
#include <cmath>

namespace qv::vector::overlay::model {

double snap(double v, double step) noexcept {
    // std::nearbyint in the default rounding mode rounds ties to even; the
    // product of a signed zero keeps the sign, so -0.25 snaps to -0.0.
    return std::nearbyint(v / step) * step;
}

Point snap(const Point& p, double step) noexcept {
    return Point{snap(p.x, step), snap(p.y, step)};
}

}  // namespace qv::vector::overlay::model
