// The little single-precision linear algebra the cascade fit needs: column
// vectors, 4 x 4 matrices stored column-major (element (row r, column c) at
// m[c * 4 + r]) as the shaders read them.
#pragma once

#include <array>

namespace qv::shadows {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Vec4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

Vec3 operator-(Vec3 a, Vec3 b) noexcept;
Vec3 operator*(Vec3 a, float s) noexcept;
float dot(Vec3 a, Vec3 b) noexcept;
Vec3 cross(Vec3 a, Vec3 b) noexcept;
// a / |a|; a zero vector gives NaN components.
Vec3 normalize(Vec3 a) noexcept;

struct Mat4 {
    std::array<float, 16> m{};

    static Mat4 identity() noexcept;
    // From four columns.
    static Mat4 from_columns(Vec4 c0, Vec4 c1, Vec4 c2, Vec4 c3) noexcept;
    float at(int row, int column) const noexcept { return m[column * 4 + row]; }
    float& at(int row, int column) noexcept { return m[column * 4 + row]; }
};

Mat4 operator*(const Mat4& a, const Mat4& b) noexcept;
Vec4 operator*(const Mat4& a, Vec4 v) noexcept;
// The inverse by cofactors; a singular matrix gives non-finite entries.
Mat4 inverse(const Mat4& a) noexcept;

}  // namespace qv::shadows
