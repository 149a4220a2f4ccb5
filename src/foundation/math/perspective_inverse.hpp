// The inverse of a perspective projection in closed form.
#pragma once

#include "foundation/math/matrix.hpp"

namespace qv::foundation::math {

// The inverse of [sx 0 0 0; 0 sy 0 0; 0 0 a b; 0 0 -1 0]: four divisions
// (1 / sx, 1 / sy, 1 / b, a / b) and a -1, where the general cofactor
// inverse would round its many products. Reads only those five elements.
template <class T>
constexpr Matrix4<T> perspective_inverse(const Matrix4<T>& p) noexcept {
    Matrix4<T> inv;
    const T a = p.at(2, 2), b = p.at(2, 3);
    inv.at(0, 0) = T(1) / p.at(0, 0);
    inv.at(1, 1) = T(1) / p.at(1, 1);
    inv.at(2, 3) = T(-1);
    inv.at(3, 2) = T(1) / b;
    inv.at(3, 3) = a / b;
    return inv;
}

}  // namespace qv::foundation::math
