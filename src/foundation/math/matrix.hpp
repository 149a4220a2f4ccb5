// 3 x 3 and 4 x 4 matrices for column vectors in single (Mat3, Mat4) and
// double precision (DMat3, DMat4), stored column-major as WGSL's
// mat3x3/mat4x4 are laid out: element (row r, column c) at m[c * N + r].
// A Mat4 is 64 plain bytes, so uniform records hold it as the shader reads
// it. 4 x 4 products sum over k = 0, 1, 2, 3 from zero, 3 x 3 products are
// one expression per element, k ascending: the orders every render and every
// sky was made with; see the tests before changing any of them.
#pragma once

#include <array>
#include <cstddef>

#include "foundation/math/vector.hpp"

namespace qv::foundation::math {

template <class T>
struct Matrix4 {
    std::array<T, 16> m{};

    static constexpr Matrix4 identity() noexcept {
        Matrix4 r;
        for (int i = 0; i < 4; ++i) r.at(i, i) = T(1);
        return r;
    }
    static constexpr Matrix4 from_columns(Vector4<T> c0, Vector4<T> c1, Vector4<T> c2, Vector4<T> c3) noexcept {
        return {{c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w, c3.x, c3.y, c3.z, c3.w}};
    }
    // The matrix written as it is printed, row by row.
    static constexpr Matrix4 from_rows(Vector4<T> r0, Vector4<T> r1, Vector4<T> r2, Vector4<T> r3) noexcept {
        return {{r0.x, r1.x, r2.x, r3.x, r0.y, r1.y, r2.y, r3.y, r0.z, r1.z, r2.z, r3.z, r0.w, r1.w, r2.w, r3.w}};
    }

    constexpr T at(int row, int column) const noexcept { return m[column * 4 + row]; }
    constexpr T& at(int row, int column) noexcept { return m[column * 4 + row]; }
    constexpr T& operator[](std::size_t i) noexcept { return m[i]; }
    constexpr const T& operator[](std::size_t i) const noexcept { return m[i]; }
    constexpr T* data() noexcept { return m.data(); }
    constexpr const T* data() const noexcept { return m.data(); }
    static constexpr std::size_t size() noexcept { return 16; }
    constexpr auto begin() noexcept { return m.begin(); }
    constexpr auto end() noexcept { return m.end(); }
    constexpr auto begin() const noexcept { return m.begin(); }
    constexpr auto end() const noexcept { return m.end(); }
    bool operator==(const Matrix4&) const = default;

    // Plain 16-element arrays (bindings, records, tests) read it as it is:
    // the same column-major elements.
    constexpr operator const std::array<T, 16>&() const noexcept { return m; }
    friend constexpr bool operator==(const Matrix4& a, const std::array<T, 16>& b) noexcept { return a.m == b; }
};

template <class T>
struct Matrix3 {
    std::array<T, 9> m{};

    static constexpr Matrix3 identity() noexcept {
        Matrix3 r;
        for (int i = 0; i < 3; ++i) r.at(i, i) = T(1);
        return r;
    }
    // The matrix written as it is printed, row by row.
    static constexpr Matrix3 from_rows(Vector3<T> r0, Vector3<T> r1, Vector3<T> r2) noexcept {
        return {{r0.x, r1.x, r2.x, r0.y, r1.y, r2.y, r0.z, r1.z, r2.z}};
    }
    constexpr T at(int row, int column) const noexcept { return m[column * 3 + row]; }
    constexpr T& at(int row, int column) noexcept { return m[column * 3 + row]; }
    bool operator==(const Matrix3&) const = default;
};

using Mat3 = Matrix3<float>;
using Mat4 = Matrix4<float>;
using DMat3 = Matrix3<double>;
using DMat4 = Matrix4<double>;

static_assert(sizeof(Mat4) == 64 && alignof(Mat4) == 4);
static_assert(sizeof(DMat4) == 128);
static_assert(sizeof(Mat3) == 36);

// a · b: applying the product applies b first. Each element sums its four
// products from zero, k ascending.
template <class T>
constexpr Matrix4<T> operator*(const Matrix4<T>& a, const Matrix4<T>& b) noexcept {
    Matrix4<T> r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            T sum = T(0);
            for (int k = 0; k < 4; ++k) sum += a.at(row, k) * b.at(k, c);
            r.at(row, c) = sum;
        }
    return r;
}

// The product under a name, for callers that chain calls.
template <class T>
constexpr Matrix4<T> multiply(const Matrix4<T>& a, const Matrix4<T>& b) noexcept {
    return a * b;
}

// a · b, each element a(r, 0) b(0, c) + a(r, 1) b(1, c) + a(r, 2) b(2, c)
// left to right (no leading zero: a row of -0 products stays -0).
template <class T>
constexpr Matrix3<T> operator*(const Matrix3<T>& a, const Matrix3<T>& b) noexcept {
    Matrix3<T> r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.at(row, c) = a.at(row, 0) * b.at(0, c) + a.at(row, 1) * b.at(1, c) + a.at(row, 2) * b.at(2, c);
    return r;
}

// a · v, each component summed from zero, k ascending.
template <class T>
constexpr Vector4<T> operator*(const Matrix4<T>& a, Vector4<T> v) noexcept {
    const T in[4] = {v.x, v.y, v.z, v.w};
    T out[4] = {};
    for (int row = 0; row < 4; ++row) {
        T sum = T(0);
        for (int k = 0; k < 4; ++k) sum += a.at(row, k) * in[k];
        out[row] = sum;
    }
    return {out[0], out[1], out[2], out[3]};
}

template <class T>
constexpr Vector3<T> operator*(const Matrix3<T>& a, Vector3<T> v) noexcept {
    return {a.at(0, 0) * v.x + a.at(0, 1) * v.y + a.at(0, 2) * v.z,
            a.at(1, 0) * v.x + a.at(1, 1) * v.y + a.at(1, 2) * v.z,
            a.at(2, 0) * v.x + a.at(2, 1) * v.y + a.at(2, 2) * v.z};
}

// a · v as one expression per row, m0·x + m1·y + m2·z + m3·w left to right
// (no leading zero: a row of -0 products stays -0).
template <class T>
constexpr Vector4<T> transform(const Matrix4<T>& a, Vector4<T> v) noexcept {
    Vector4<T> out;
    for (int r = 0; r < 4; ++r)
        out[r] = a.m[r] * v.x + a.m[4 + r] * v.y + a.m[8 + r] * v.z + a.m[12 + r] * v.w;
    return out;
}

template <class T>
constexpr Matrix4<T> transpose(const Matrix4<T>& a) noexcept {
    Matrix4<T> r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) r.at(row, c) = a.at(c, row);
    return r;
}

// Element by element between precisions.
template <class To, class From>
constexpr Matrix4<To> convert(const Matrix4<From>& a) noexcept {
    Matrix4<To> r;
    for (std::size_t i = 0; i < 16; ++i) r.m[i] = static_cast<To>(a.m[i]);
    return r;
}

// The upper-left 3 x 3 block.
template <class T>
constexpr Matrix3<T> upper_left(const Matrix4<T>& a) noexcept {
    Matrix3<T> r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r.at(row, c) = a.at(row, c);
    return r;
}

}  // namespace qv::foundation::math
