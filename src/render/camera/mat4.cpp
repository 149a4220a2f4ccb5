/*
 * Builds the identity and the product through at(row, column), leaving the storage order to the
 * matrix type.
 */
#include "render/camera/mat4.hpp"

namespace qv::camera {

Mat4 Mat4::identity() noexcept {
    Mat4 out;
    // Writes only the diagonal, relying on a default Mat4 being zero.
    for (int i = 0; i < 4; ++i) out.at(i, i) = 1.0f;
    return out;
}

Mat4 operator*(const Mat4& a, const Mat4& b) noexcept {
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.at(r, k) * b.at(k, c);
            out.at(r, c) = sum;
        }
    return out;
}

}  // namespace qv::camera
