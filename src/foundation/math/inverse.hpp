// 4 x 4 matrix inverses. The cofactor expansion below is the one routine the
// engine inverts with; its sums keep the order in which every stored render
// was made. It reads a matrix in either layout: (M^T)^-1 = (M^-1)^T, so a
// row-major input gives its row-major inverse with the same operations.
#pragma once

#include <array>
#include <cmath>
#include <optional>

#include "foundation/math/matrix.hpp"

namespace qv::foundation::math {

// The adjugate (the transposed cofactors) and the determinant.
template <class T>
struct Adjugate {
    std::array<T, 16> adjugate{};
    T determinant{};
};

template <class T>
constexpr Adjugate<T> adjugate(const std::array<T, 16>& m) noexcept {
    std::array<T, 16> inv{};
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const T det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    return {inv, det};
}

// The adjugate times 1 / det (one division, sixteen products). A singular
// matrix gives non-finite entries; callers that must know use invert.
template <class T>
constexpr Matrix4<T> inverse(const Matrix4<T>& a) noexcept {
    const Adjugate<T> parts = adjugate(a.m);
    const T scale = T(1) / parts.determinant;
    Matrix4<T> r;
    for (int i = 0; i < 16; ++i) r.m[i] = parts.adjugate[i] * scale;
    return r;
}

// The adjugate divided by det element by element; nothing when the
// determinant is zero or not finite.
template <class T>
std::optional<Matrix4<T>> invert(const Matrix4<T>& a) noexcept {
    const Adjugate<T> parts = adjugate(a.m);
    if (parts.determinant == T(0) || !std::isfinite(parts.determinant)) return std::nullopt;
    Matrix4<T> r;
    for (int i = 0; i < 16; ++i) r.m[i] = parts.adjugate[i] / parts.determinant;
    return r;
}

// The cofactor inverse taken in double precision and rounded to single
// precision only at the end; nothing when the matrix is singular or an
// element of the result does not fit a float.
inline std::optional<Mat4> invert_in_double(const Mat4& m) noexcept {
    const auto wide = invert(convert<double>(m));
    if (!wide) return std::nullopt;
    Mat4 out{};
    for (int i = 0; i < 16; ++i) {
        out.m[i] = static_cast<float>(wide->m[i]);
        if (!std::isfinite(out.m[i])) return std::nullopt;
    }
    return out;
}

// Gauss-Jordan elimination with partial pivoting in double precision (a
// camera's far-plane terms keep their digits), rounded to single precision.
// Nothing when a pivot is below 1e-30 in magnitude (or NaN) or an element of
// the result is not finite.
std::optional<Mat4> inverse_pivoted(const Mat4& m) noexcept;

}  // namespace qv::foundation::math
