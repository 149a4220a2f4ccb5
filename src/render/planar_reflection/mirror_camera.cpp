#include "render/planar_reflection/mirror_camera.hpp"

#include <cmath>

namespace qv::planar_reflection {
namespace {

// Each step adds to a zero vector, as the mirrored views were made: 0 + x
// turns a -0 component into +0.
constexpr math::DVec3 kZero{0.0, 0.0, 0.0};
math::DVec3 unit(const math::DVec3& v) { return kZero + v * (1.0 / std::sqrt(dot(v, v))); }

struct UnitPlane {
    math::DVec3 n;
    double w = 0.0;
};

bool unit_plane(const Vec4& plane, UnitPlane& out) {
    const math::DVec3 n = {plane[0], plane[1], plane[2]};
    const double length = std::sqrt(dot(n, n));
    if (!(std::isfinite(length) && length > 0.0 && std::isfinite(plane[3]))) return false;
    out = {kZero + n * (1.0 / length), plane[3] / length};
    return true;
}

math::DVec3 reflect_point(const UnitPlane& p, const math::DVec3& x) { return x + p.n * (-2.0 * (dot(p.n, x) + p.w)); }
math::DVec3 reflect_direction(const UnitPlane& p, const math::DVec3& v) { return v + p.n * (-2.0 * dot(p.n, v)); }

Vec3 to_float(const math::DVec3& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

// Right-handed look-at in double precision, rounded once at the end.
camera::Mat4 look_at(const math::DVec3& eye, const math::DVec3& forward, const math::DVec3& up) {
    const math::DVec3 f = unit(forward);
    const math::DVec3 s = unit(cross(f, up));
    const math::DVec3 u = cross(s, f);
    camera::Mat4 view;
    for (int c = 0; c < 3; ++c) {
        view.at(0, c) = float(s[c]);
        view.at(1, c) = float(u[c]);
        view.at(2, c) = float(-f[c]);
    }
    view.at(0, 3) = float(-dot(s, eye));
    view.at(1, 3) = float(-dot(u, eye));
    view.at(2, 3) = float(dot(f, eye));
    view.at(3, 3) = 1.0f;
    return view;
}

}  // namespace

Vec3 mirror_point(const Vec4& plane, const Vec3& point) noexcept {
    UnitPlane p;
    if (!unit_plane(plane, p)) return point;
    return to_float(reflect_point(p, {point[0], point[1], point[2]}));
}

Result<MirroredCamera> mirrored_camera(const camera::Mat4& view, const Vec4& plane) {
    for (float v : view.m)
        if (!std::isfinite(v)) return unexpected(Error::invalid_argument("mirrored camera needs a finite view"));
    UnitPlane p;
    if (!unit_plane(plane, p))
        return unexpected(Error::invalid_argument("mirrored camera needs a plane with a finite non-zero normal"));

    // The rows of the rotation are the camera's right, up and back axes;
    // the eye is −Rᵀ t.
    math::DVec3 row[3];
    for (int r = 0; r < 3; ++r) row[r] = {view.at(r, 0), view.at(r, 1), view.at(r, 2)};
    math::DVec3 eye{0, 0, 0};
    for (int r = 0; r < 3; ++r) eye = eye + row[r] * -double(view.at(r, 3));
    const math::DVec3 forward = kZero + row[2] * -1.0;
    const math::DVec3 up = row[1];
    if (dot(forward, forward) < 1e-12 || dot(cross(forward, up), cross(forward, up)) < 1e-12)
        return unexpected(Error::invalid_argument("mirrored camera needs a view with a rotation"));

    const math::DVec3 mirrored_eye = reflect_point(p, eye);
    MirroredCamera out;
    out.view = look_at(mirrored_eye, reflect_direction(p, forward), reflect_direction(p, up));
    out.eye = to_float(eye);
    out.mirrored_eye = to_float(mirrored_eye);
    return out;
}

Result<void> aim_reflection(PlanarReflectionUniforms& uniforms, const camera::Mat4& view,
                            const camera::Mat4& projection) {
    auto mirrored = mirrored_camera(view, uniforms.plane_equation);
    if (!mirrored) return unexpected(std::move(mirrored).error());
    uniforms.reflection_view = mirrored->view;
    uniforms.reflection_projection = projection;
    uniforms.camera_position = {mirrored->eye[0], mirrored->eye[1], mirrored->eye[2], 1.0f};
    return {};
}

}  // namespace qv::planar_reflection
