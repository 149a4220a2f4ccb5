// The normal matrix of a transform: the inverse transpose of its upper-left
// 3 x 3 block A, which keeps normals perpendicular to surfaces that A
// shears or scales unevenly.
#pragma once

#include <cmath>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::foundation::math {

// A's cofactor matrix C (det A times the normal matrix) and det A expanded
// along the first row. Callers that only need directions (they renormalise)
// may use C, or C times the sign of det A, and skip the division.
template <class T>
struct Cofactors {
    Matrix3<T> matrix;
    T determinant{};
};

template <class T>
constexpr Cofactors<T> cofactors(const Matrix4<T>& t) noexcept {
    const T a = t.at(0, 0), b = t.at(0, 1), c = t.at(0, 2);
    const T d = t.at(1, 0), e = t.at(1, 1), f = t.at(1, 2);
    const T g = t.at(2, 0), h = t.at(2, 1), i = t.at(2, 2);
    const T c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    const T c10 = c * h - b * i, c11 = a * i - c * g, c12 = b * g - a * h;
    const T c20 = b * f - c * e, c21 = c * d - a * f, c22 = a * e - b * d;
    return {Matrix3<T>::from_rows({c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}), a * c00 + b * c01 + c * c02};
}

// C times 1 / det A (one division, nine products), the order every
// instanced mesh was made with. All zeros when 1 / det is not finite (a
// singular or non-finite block).
template <class T>
Matrix3<T> normal_matrix(const Matrix4<T>& t) noexcept {
    const Cofactors<T> parts = cofactors(t);
    const T inverse = T(1) / parts.determinant;
    if (!std::isfinite(inverse)) return {};
    Matrix3<T> r;
    for (int k = 0; k < 9; ++k) r.m[k] = parts.matrix.m[k] * inverse;
    return r;
}

// The same normal matrix built from A's columns a0, a1, a2: its columns are
// a1 x a2, a2 x a0 and a0 x a1, each divided by det A = a2 . (a0 x a1).
// Nothing is checked: a singular or non-finite block gives infinite or NaN
// elements, for callers that hand the matrix on as it is.
template <class T>
Matrix3<T> normal_matrix_from_columns(const Matrix4<T>& t) noexcept {
    const Vector3<T> a0{t.at(0, 0), t.at(1, 0), t.at(2, 0)};
    const Vector3<T> a1{t.at(0, 1), t.at(1, 1), t.at(2, 1)};
    const Vector3<T> a2{t.at(0, 2), t.at(1, 2), t.at(2, 2)};
    const Vector3<T> columns[3] = {cross(a1, a2), cross(a2, a0), cross(a0, a1)};
    const T determinant = dot(a2, columns[2]);
    Matrix3<T> r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r.at(row, c) = columns[c][row] / determinant;
    return r;
}

}  // namespace qv::foundation::math
