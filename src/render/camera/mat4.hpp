// A 4 x 4 single-precision matrix for column vectors, stored column-major
// (element (row r, column c) at m[c * 4 + r]) as the shaders read it.
#pragma once

#include <array>

namespace qv::camera {

struct Mat4 {
    std::array<float, 16> m{};

    static Mat4 identity() noexcept;
    float at(int row, int column) const noexcept { return m[column * 4 + row]; }
    float& at(int row, int column) noexcept { return m[column * 4 + row]; }
};

// a · b: applying the product applies b first.
Mat4 operator*(const Mat4& a, const Mat4& b) noexcept;

}  // namespace qv::camera
