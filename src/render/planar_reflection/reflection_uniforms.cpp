/*
 * Fills the parts of the uniform block that depend on the quality and on the plane. A block starts
 * from the quality's settings, then takes a plane; the mirrored view and projection are
 * placeholders until aim_reflection fills them for a frame.
 */
#include "render/planar_reflection/reflection_uniforms.hpp"

#include <cmath>

namespace qv::render::planar_reflection {

PlanarReflectionUniforms initial_reflection_uniforms(ReflectionQuality quality) noexcept {
    const ReflectionQualitySettings settings = reflection_quality_settings(quality);
    PlanarReflectionUniforms u;
    u.blur_kernel_size = settings.blur_kernel_size;
    u.max_blur_radius = settings.max_blur_radius;
    u.reflection_resolution = static_cast<float>(settings.target_size);
    return u;
}

// Each stored group of four is dotted with (x, y, z, 1) to give one coordinate. For the plane (0,
// 1, 0, -2) the second group is (0, -1, 0, 4), so y = 5 maps to -5 + 4 = -1. A normal that is not
// of unit length would give a matrix that is no mirror.
render::camera::Mat4 reflection_matrix(const Vec4& plane) noexcept {
    const float a = plane[0], b = plane[1], c = plane[2], w = plane[3];
    const std::array<float, 16> columns = {
        1.0f - 2.0f * a * a, -2.0f * a * b,       -2.0f * a * c,       -2.0f * a * w,
        -2.0f * a * b,       1.0f - 2.0f * b * b, -2.0f * b * c,       -2.0f * b * w,
        -2.0f * a * c,       -2.0f * b * c,       1.0f - 2.0f * c * c, -2.0f * c * w,
        0.0f,                0.0f,                0.0f,                1.0f,
    };
    render::camera::Mat4 m;
    m.m = columns;
    return m;
}

Result<void> set_reflection_plane(PlanarReflectionUniforms& uniforms, const Vec3& normal, const Vec3& point,
                                  const Vec3& size) {
    const double length = std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] +
                                    double(normal[2]) * normal[2]);
    const bool point_finite = std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]);
    // Nothing is written before this test, which is what leaves the block intact on refusal.
    if (!(std::isfinite(length) && length > 0.0) || !point_finite)
        return unexpected(Error::invalid_argument("reflection plane needs a finite non-zero normal and a finite point"));

    const Vec3 n = {float(normal[0] / length), float(normal[1] / length), float(normal[2] / length)};
    // Uses the rounded normal, so that the stored equation is zero at the point up to float
    // rounding: normal (0, 2, 0) through (3, 2, 1) gives (0, 1, 0, -2).
    const float w = -(n[0] * point[0] + n[1] * point[1] + n[2] * point[2]);
    uniforms.plane_equation = {n[0], n[1], n[2], w};
    uniforms.reflection_matrix = reflection_matrix(uniforms.plane_equation);
    uniforms.reflection_view = render::camera::Mat4::identity();
    uniforms.reflection_projection = render::camera::Mat4::identity();
    uniforms.plane_center = {point[0], point[1], point[2], 1.0f};
    uniforms.plane_size = {size[0], size[1], 0.0f, 0.0f};
    return {};
}

}  // namespace qv::render::planar_reflection
