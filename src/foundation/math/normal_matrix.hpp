// The normal matrix of a transform: the inverse transpose of its upper-left
// 3 x 3 block A, which keeps normals perpendicular to surfaces that A
// shears or scales unevenly.
#pragma once

#include <cmath>

#include "foundation/math/matrix.hpp"

namespace qv::math {

// A's cofactor matrix times 1 / det A (one division, nine products; det A
// expanded along the first row), the order every instanced mesh was made
// with. All zeros when 1 / det is not finite (a singular or non-finite
// block).
template <class T>
Matrix3<T> normal_matrix(const Matrix4<T>& t) noexcept {
    const T a = t.at(0, 0), b = t.at(0, 1), c = t.at(0, 2);
    const T d = t.at(1, 0), e = t.at(1, 1), f = t.at(1, 2);
    const T g = t.at(2, 0), h = t.at(2, 1), i = t.at(2, 2);
    const T c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    const T c10 = c * h - b * i, c11 = a * i - c * g, c12 = b * g - a * h;
    const T c20 = b * f - c * e, c21 = c * d - a * f, c22 = a * e - b * d;
    const T det = a * c00 + b * c01 + c * c02;
    const T inverse = T(1) / det;
    if (!std::isfinite(inverse)) return {};
    return Matrix3<T>::from_rows({c00 * inverse, c01 * inverse, c02 * inverse},
                                 {c10 * inverse, c11 * inverse, c12 * inverse},
                                 {c20 * inverse, c21 * inverse, c22 * inverse});
}

}  // namespace qv::math
