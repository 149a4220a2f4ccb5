// The transforms that place an object in its parent's frame: scales,
// translations, rotations about one axis given in degrees, their composition
// translation · rotation · scale, and the frame that turns an object
// towards a target. Single precision throughout, for column vectors.
#pragma once

#include <cmath>

#include "foundation/math/matrix.hpp"
#include "foundation/math/quaternion.hpp"
#include "foundation/math/vector.hpp"

namespace qv::foundation::math {

// Degrees to radians as one single-precision product.
inline constexpr float kRadiansPerDegree = 0.017453292f;

inline Mat4 scale_matrix(Vec3 s) noexcept {
    Mat4 r = Mat4::identity();
    r.at(0, 0) = s.x;
    r.at(1, 1) = s.y;
    r.at(2, 2) = s.z;
    return r;
}

inline Mat4 translation_matrix(Vec3 t) noexcept {
    Mat4 r = Mat4::identity();
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
}

// Right-handed: a positive angle turns y towards z.
inline Mat4 rotation_x_degrees(float degrees) noexcept {
    const float a = degrees * kRadiansPerDegree, c = std::cos(a), s = std::sin(a);
    return Mat4::from_rows({1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}, {0, 0, 0, 1});
}

// Right-handed: a positive angle turns z towards x.
inline Mat4 rotation_y_degrees(float degrees) noexcept {
    const float a = degrees * kRadiansPerDegree, c = std::cos(a), s = std::sin(a);
    return Mat4::from_rows({c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1});
}

// Right-handed: a positive angle turns x towards y.
inline Mat4 rotation_z_degrees(float degrees) noexcept {
    const float a = degrees * kRadiansPerDegree, c = std::cos(a), s = std::sin(a);
    return Mat4::from_rows({c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
}

// T · R · S with R = Rz · Ry · Rx (a point is scaled, turned about x, then
// y, then z, then moved), the rotation made from the product of the three
// axis quaternions qz · qy · qx.
inline Mat4 compose_trs(Vec3 translation, Vec3 rotation_degrees, Vec3 scale) noexcept {
    const Quat qx = Quat::from_axis_angle({1, 0, 0}, rotation_degrees.x * kRadiansPerDegree);
    const Quat qy = Quat::from_axis_angle({0, 1, 0}, rotation_degrees.y * kRadiansPerDegree);
    const Quat qz = Quat::from_axis_angle({0, 0, 1}, rotation_degrees.z * kRadiansPerDegree);
    const Mat4 rotation = to_matrix(qz * qy * qx);
    Mat4 r = Mat4::identity();
    const float factors[3] = {scale.x, scale.y, scale.z};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r.at(row, c) = rotation.at(row, c) * factors[c];
    r.at(0, 3) = translation.x;
    r.at(1, 3) = translation.y;
    r.at(2, 3) = translation.z;
    return r;
}

// The frame of an object at `position` whose local -z points at `target`:
// columns r, u, -f and the position, with f the unit direction to the
// target, r = unit(f x up) and u = r x f. Coincident points or an up along
// f give NaN columns (nothing is checked): this is the object's placement,
// not a camera's view, which is its inverse.
inline Mat4 object_look_at(Vec3 position, Vec3 target, Vec3 up) noexcept {
    const Vec3 f = normalize_by_division(target - position);
    const Vec3 r = normalize_by_division(cross(f, up));
    const Vec3 u = cross(r, f);
    return Mat4::from_columns({r.x, r.y, r.z, 0}, {u.x, u.y, u.z, 0}, {-f.x, -f.y, -f.z, 0},
                              {position.x, position.y, position.z, 1});
}

}  // namespace qv::foundation::math
