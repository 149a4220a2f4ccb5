// Unit quaternions for rotations, x, y, z the vector part and w the scalar,
// in single (Quat) and double precision (DQuat); to_matrix gives the
// column-major rotation a shader reads.
#pragma once

#include <cmath>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::foundation::math {

template <class T>
struct Quaternion {
    T x{}, y{}, z{}, w{T(1)};

    // A rotation by `angle` radians about `axis` (a unit vector).
    static Quaternion from_axis_angle(Vector3<T> axis, T angle) noexcept {
        const T s = std::sin(angle * T(0.5));
        return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * T(0.5))};
    }
    bool operator==(const Quaternion&) const = default;
};

using Quat = Quaternion<float>;
using DQuat = Quaternion<double>;

// a · b: rotating by the product rotates by b first.
template <class T>
constexpr Quaternion<T> operator*(const Quaternion<T>& a, const Quaternion<T>& b) noexcept {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

template <class T>
constexpr Quaternion<T> conjugate(const Quaternion<T>& q) noexcept {
    return {-q.x, -q.y, -q.z, q.w};
}

// q / |q|.
template <class T>
Quaternion<T> normalize(const Quaternion<T>& q) noexcept {
    const T scale = T(1) / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x * scale, q.y * scale, q.z * scale, q.w * scale};
}

// The rotation of a unit quaternion as a matrix (fourth row and column
// those of the identity).
template <class T>
constexpr Matrix4<T> to_matrix(const Quaternion<T>& q) noexcept {
    const T xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const T xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const T wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Matrix4<T> r = Matrix4<T>::identity();
    r.at(0, 0) = T(1) - T(2) * (yy + zz);
    r.at(0, 1) = T(2) * (xy - wz);
    r.at(0, 2) = T(2) * (xz + wy);
    r.at(1, 0) = T(2) * (xy + wz);
    r.at(1, 1) = T(1) - T(2) * (xx + zz);
    r.at(1, 2) = T(2) * (yz - wx);
    r.at(2, 0) = T(2) * (xz - wy);
    r.at(2, 1) = T(2) * (yz + wx);
    r.at(2, 2) = T(1) - T(2) * (xx + yy);
    return r;
}

// v rotated by the unit quaternion q (q v q*).
template <class T>
constexpr Vector3<T> rotate(const Quaternion<T>& q, Vector3<T> v) noexcept {
    const Quaternion<T> p = q * Quaternion<T>{v.x, v.y, v.z, T(0)} * conjugate(q);
    return {p.x, p.y, p.z};
}

}  // namespace qv::foundation::math
