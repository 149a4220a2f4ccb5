/*
 * Builds the fixed scene once and derives from it what its users need: the ground mesh, camera
 * basis, field of view in radians, unit sun direction, environment and named report values. Each
 * derivation reads only the description passed in, so an altered copy yields values that match it.
 * The sun direction has one source, unit_sun_direction, which the report fields reuse.
 */
#include "trace/adjudication/reference_scene.hpp"

#include <cmath>
#include <numbers>

namespace qv::trace::adjudication::reference_scene {

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 normalize(const Vec3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace

const ReferenceSceneDesc& adjudication_scene() {
    // The local static is filled on the first call, once even with several threads, and the
    // returned reference stays valid until static objects are destroyed at exit.
    static const ReferenceSceneDesc scene = [] {
        ReferenceSceneDesc d;
        // Each real sphere's centre height equals its radius (1.0, 0.8, 0.5), which is what rests
        // it on y = 0; change the two together.
        d.spheres = {{
            {{-1.15f, 1.0f, 0.0f}, 1.0f, {0.63f, 0.28f, 0.22f}, 0.7f},
            {{1.3f, 0.8f, 0.55f}, 0.8f, {0.24f, 0.4f, 0.62f}, 0.55f},
            {{0.25f, 0.5f, -1.45f}, 0.5f, {0.78f, 0.68f, 0.3f}, 0.85f},
            {{0.0f, -1000.0f, 0.0f}, 0.0f, {0.42f, 0.42f, 0.42f}, 0.9f},
        }};
        d.cam_origin = {0.0f, 2.2f, 6.5f};
        d.cam_look_at = {0.0f, 0.9f, 0.0f};
        d.cam_up = {0.0f, 1.0f, 0.0f};
        d.fov_y_deg = 40.0f;
        d.exposure = 1.0f;
        // Length is about 0.966, so a user that needs a unit vector must go through
        // unit_sun_direction.
        d.sun_direction = {-0.45f, -0.8f, -0.3f};
        d.sun_intensity = 3.2f;
        d.sun_color = {1.0f, 0.97f, 0.92f};
        d.ambient_color = {0.4f, 0.48f, 0.62f};
        d.sky_color = {0.35f, 0.45f, 0.7f};
        d.plane_half_extent = 40.0f;
        d.seed_hi = 0x9E3779B9u;
        d.seed_lo = 0x85EBCA6Bu;
        return d;
    }();
    return scene;
}

::qv::mesh::TriangleMesh plane_mesh(const ReferenceSceneDesc& desc) {
    const float h = desc.plane_half_extent;
    ::qv::mesh::TriangleMesh plane;
    // The edges from vertex 0, (0,0,2h) and (2h,0,2h), have the cross product (0,4h²,0), so this
    // order makes the face normal point up; swapping two vertices would flip it.
    plane.positions = {{-h, 0.0f, -h}, {-h, 0.0f, h}, {h, 0.0f, h}, {h, 0.0f, -h}};
    plane.indices = {0, 1, 2, 0, 2, 3};
    return plane;
}

CameraBasis camera_basis(const ReferenceSceneDesc& desc) {
    CameraBasis basis;
    basis.origin = desc.cam_origin;
    // For the fixed scene, look_at - origin is (0,-1.3,-6.5), which gives forward
    // (0,-0.196,-0.981), right (1,0,0) and up (0,0.981,-0.196).
    basis.forward = normalize(sub(desc.cam_look_at, desc.cam_origin));
    // An up hint parallel to forward makes this cross product zero and the axis NaN.
    basis.right = normalize(cross(basis.forward, desc.cam_up));
    // Up is derived again because the hint need not be perpendicular to forward.
    basis.up = normalize(cross(basis.right, basis.forward));
    return basis;
}

float fov_y_rad(const ReferenceSceneDesc& desc) { return desc.fov_y_deg * (std::numbers::pi_v<float> / 180.0f); }

Vec3 unit_sun_direction(const ReferenceSceneDesc& desc) {
    const Vec3& d = desc.sun_direction;
    // Multiplying by a rounded reciprocal can differ in the last bit from the division in
    // normalize, so the two are not interchangeable where values must match exactly.
    const float inverse = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {d[0] * inverse, d[1] * inverse, d[2] * inverse};
}

wavefront::ReferenceEnvironment environment_raw(const ReferenceSceneDesc& desc) {
    wavefront::ReferenceEnvironment environment;
    for (int k = 0; k < 3; ++k) {
        // Equal ground and sky values leave nothing to blend between, so the environment is the
        // same in every direction.
        environment.env_ground[k] = environment.env_sky[k] = desc.ambient_color[k];
        environment.miss_ground[k] = environment.miss_sky[k] = desc.sky_color[k];
    }
    return environment;
}

std::vector<std::pair<std::string, double>> metadata_fields(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t spp, const ReferenceSceneDesc& desc) {
    const Vec3 sun = unit_sun_direction(desc);
    const auto widened = [](float value) { return static_cast<double>(value); };
    return {
        {"cam_origin_x", widened(desc.cam_origin[0])},   {"cam_origin_y", widened(desc.cam_origin[1])},
        {"cam_origin_z", widened(desc.cam_origin[2])},   {"cam_look_at_x", widened(desc.cam_look_at[0])},
        {"cam_look_at_y", widened(desc.cam_look_at[1])}, {"cam_look_at_z", widened(desc.cam_look_at[2])},
        {"fov_y_deg", widened(desc.fov_y_deg)},          {"exposure", widened(desc.exposure)},
        {"sun_dir_x", widened(sun[0])},                  {"sun_dir_y", widened(sun[1])},
        {"sun_dir_z", widened(sun[2])},                  {"sun_intensity", widened(desc.sun_intensity)},
        {"sun_color_r", widened(desc.sun_color[0])},     {"sun_color_g", widened(desc.sun_color[1])},
        {"sun_color_b", widened(desc.sun_color[2])},     {"ambient_r", widened(desc.ambient_color[0])},
        {"ambient_g", widened(desc.ambient_color[1])},   {"ambient_b", widened(desc.ambient_color[2])},
        {"sky_r", widened(desc.sky_color[0])},           {"sky_g", widened(desc.sky_color[1])},
        {"sky_b", widened(desc.sky_color[2])},           {"width", static_cast<double>(width)},
        {"height", static_cast<double>(height)},         {"spp", static_cast<double>(spp)},
    };
}

}  // namespace qv::trace::adjudication::reference_scene
