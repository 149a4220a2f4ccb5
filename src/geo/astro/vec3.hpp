// Rectangular triples and 3×3 rotations in double precision, the small
// algebra of the frame chain.
#pragma once

#include <array>
#include <cmath>

namespace qv::astro {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // rows

inline double dot(const Vec3& a, const Vec3& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double length(const Vec3& v) noexcept { return std::sqrt(dot(v, v)); }
inline Vec3 operator+(const Vec3& a, const Vec3& b) noexcept { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) noexcept { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator-(const Vec3& a) noexcept { return {-a[0], -a[1], -a[2]}; }
inline Vec3 operator*(double s, const Vec3& v) noexcept { return {s * v[0], s * v[1], s * v[2]}; }
inline Vec3 normalized(const Vec3& v) noexcept { return (1.0 / length(v)) * v; }

inline Vec3 operator*(const Mat3& m, const Vec3& v) noexcept { return {dot(m[0], v), dot(m[1], v), dot(m[2], v)}; }

inline Mat3 operator*(const Mat3& a, const Mat3& b) noexcept {
    Mat3 p{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) p[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    return p;
}

// Rotations of the coordinate frame by angle a (radians) about the x and
// z axes: R₁(a) = [[1, 0, 0], [0, cos a, sin a], [0, −sin a, cos a]],
// R₃(a) = [[cos a, sin a, 0], [−sin a, cos a, 0], [0, 0, 1]].
inline Mat3 rotation_x(double a) noexcept {
    const double c = std::cos(a), s = std::sin(a);
    return {{{1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c}}};
}
inline Mat3 rotation_z(double a) noexcept {
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}}};
}

}  // namespace qv::astro
