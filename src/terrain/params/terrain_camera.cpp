#include "terrain/params/terrain_camera.hpp"

#include <cmath>

#include "foundation/math/look_at.hpp"
#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/params/light_settings.hpp"

namespace qv::terrain::params {

render::camera::Mat4 orbit_look_at(const foundation::math::Vec3& eye, const foundation::math::Vec3& target, const foundation::math::Vec3& up) noexcept {
    return foundation::math::look_at(eye, target, up, foundation::math::UnitByDivision{});
}

// Not foundation::math::perspective: its depth offset near far / (near - far) rounds
// apart from the library's (far / (near - far)) near.
render::camera::Mat4 orbit_perspective(float fov_y_rad, float aspect, float near, float far) noexcept {
    const float g = std::cos(fov_y_rad * 0.5f) / std::sin(fov_y_rad * 0.5f);
    render::camera::Mat4 proj;
    proj.at(0, 0) = g / aspect;
    proj.at(1, 1) = g;
    proj.at(2, 2) = far / (near - far);
    proj.at(3, 2) = -1.0f;
    proj.at(2, 3) = near * far / (near - far);
    return proj;
}

TerrainCamera build_camera_matrices(const CoreSettings& settings) {
    const float phi = settings.cam_phi_deg * kDegToRadF32;
    const float theta = settings.cam_theta_deg * kDegToRadF32;
    const float r = settings.cam_radius;
    const foundation::math::Vec3& target = settings.cam_target;
    const bool zup = terrain::frame_compiler::is_zup_camera_mode(settings.camera_mode);
    const bool north_up = terrain::frame_compiler::is_north_up_camera_mode(settings.camera_mode);

    foundation::math::Vec3 offset;
    foundation::math::Vec3 up{0.0f, 1.0f, 0.0f};
    if (zup) {
        offset = {r * (std::sin(theta) * std::cos(phi)), r * (std::sin(theta) * std::sin(phi)), r * std::cos(theta)};
        if (std::fabs(std::sin(theta)) >= 1e-4f) up = {0.0f, 0.0f, 1.0f};
    } else {
        offset = {r * (std::sin(theta) * std::cos(phi)), r * std::cos(theta), r * (std::sin(theta) * std::sin(phi))};
    }

    TerrainCamera camera;
    camera.eye = {target[0] + offset[0], target[1] + offset[1], target[2] + offset[2]};
    camera.view = orbit_look_at(camera.eye, target, up);
    if (north_up) {
        render::camera::Mat4 mirror = render::camera::Mat4::identity();
        mirror.at(1, 1) = -1.0f;
        camera.view = camera.view * mirror;
    }
    const float aspect = static_cast<float>(settings.size_px[0]) / static_cast<float>(settings.size_px[1]);
    camera.proj = orbit_perspective(settings.fov_y_deg * kDegToRadF32, aspect, settings.clip[0], settings.clip[1]);
    return camera;
}

}  // namespace qv::terrain::params
