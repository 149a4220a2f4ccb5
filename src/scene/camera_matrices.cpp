#include "scene/camera_matrices.hpp"

namespace qv::scene {

Mat4 view_projection(const SceneCamera& camera) noexcept {
    const Mat4& p = camera.proj();
    const Mat4& v = camera.view();
    Mat4 out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += p[k * 4 + r] * v[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    }
    return out;
}

std::array<float, 3> eye_position(const SceneCamera& camera) noexcept {
    // The view is a rotation R and a translation t (x_view = R x + t), so
    // the eye is -R^T t.
    const Mat4& v = camera.view();
    std::array<float, 3> eye{};
    for (int i = 0; i < 3; ++i) {
        eye[i] = -(v[i * 4 + 0] * v[12] + v[i * 4 + 1] * v[13] + v[i * 4 + 2] * v[14]);
    }
    return eye;
}

}  // namespace qv::scene
