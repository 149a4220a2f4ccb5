// The terrain's orbit camera. Every user of the terrain settings -- the
// frame set-up, the draw passes, the shadows, the CPU projection -- builds
// its matrices here, so all of them see the same camera.
#pragma once

#include "render/camera/mat4.hpp"
#include "terrain/params/core_settings.hpp"

namespace qv::terrain::params {

struct TerrainCamera {
    render::camera::Mat4 view;   // world to view, right-handed look-at
    foundation::math::Vec3 eye{};         // camera position in world units
    render::camera::Mat4 proj;   // view to clip, depth 0 at near and 1 at far
};

// The orbit around cam_target at cam_radius, by cam_phi_deg (around the up
// axis) and cam_theta_deg (from the up axis). Camera modes with the "zup"
// option orbit around +Z (straight above the target the up vector becomes
// +Y so that the view stays defined), other modes around +Y; "north" modes
// mirror the world's Y axis before the view. The aspect is the output's
// width over its height; cam_gamma_deg does not enter the matrices.
TerrainCamera build_camera_matrices(const CoreSettings& settings);

// The two halves of that camera, for orbits that are not made of settings:
// the right-handed look-at from `eye` towards `target`, and the
// right-handed perspective with depth 0 at `near` and 1 at `far`.
render::camera::Mat4 orbit_look_at(const foundation::math::Vec3& eye, const foundation::math::Vec3& target, const foundation::math::Vec3& up) noexcept;
render::camera::Mat4 orbit_perspective(float fov_y_rad, float aspect, float near, float far) noexcept;

}  // namespace qv::terrain::params
