#include "scene/raster/gpu/camera_matrices.hpp"

#include "render/camera/mat4.hpp"

namespace qv::scene {

Mat4 view_projection(const SceneCamera& camera) noexcept {
    return camera.proj() * camera.view();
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
