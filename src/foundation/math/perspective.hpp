// Right-handed perspective projections (the camera looking along -Z):
// [sx 0 0 0; 0 sy 0 0; 0 0 a b; 0 0 -1 0] with sy the cotangent of half the
// vertical field of view and sx = sy / aspect. The depth range selects the
// depth row; the projections of the engine also differ in how they take the
// cotangent, which each render keeps, so the caller names it.
#pragma once

#include <cmath>

#include "foundation/math/matrix.hpp"

namespace qv::foundation::math {

// Where the near and far planes land in clip-space depth.
enum class DepthRange {
    ZeroToOne,      // WebGPU: a = far / (near - far), b = a near
    MinusOneToOne,  // OpenGL: a = (far + near) k, b = (2 far near) k, k = 1 / (near - far)
    // The OpenGL rows followed by z' = 0.5 z + 0.5 w, in closed form:
    // a = 0.5 (near + far) k - 0.5, b = 0.5 (2 near far k). It rounds apart
    // from the [0, 1] row, and from the remapping product where near * far
    // overflows or underflows (the product makes NaN of it).
    MinusOneToOneRemapped,
};

// 1 / tan(fov / 2), or cos(fov / 2) / sin(fov / 2).
enum class HalfAngleCotangent { ReciprocalTangent, CosineOverSine };

template <class T>
Matrix4<T> perspective(T fov_y_radians, T aspect, T near_plane, T far_plane,
                       DepthRange range = DepthRange::ZeroToOne,
                       HalfAngleCotangent cotangent = HalfAngleCotangent::ReciprocalTangent) noexcept {
    const T half = fov_y_radians * T(0.5);
    const T h = cotangent == HalfAngleCotangent::ReciprocalTangent ? T(1) / std::tan(half)
                                                                   : std::cos(half) / std::sin(half);
    Matrix4<T> p;
    p.at(0, 0) = h / aspect;
    p.at(1, 1) = h;
    if (range == DepthRange::ZeroToOne) {
        const T a = far_plane / (near_plane - far_plane);
        p.at(2, 2) = a;
        p.at(2, 3) = a * near_plane;
    } else if (range == DepthRange::MinusOneToOneRemapped) {
        const T k = T(1) / (near_plane - far_plane);
        p.at(2, 2) = T(0.5) * (near_plane + far_plane) * k - T(0.5);
        p.at(2, 3) = T(0.5) * (T(2) * near_plane * far_plane * k);
    } else {
        const T k = T(1) / (near_plane - far_plane);
        p.at(2, 2) = (far_plane + near_plane) * k;
        p.at(2, 3) = (T(2) * far_plane * near_plane) * k;
    }
    p.at(3, 2) = T(-1);
    return p;
}

}  // namespace qv::foundation::math
