/*
 * Derives the mirrored camera from a view matrix and a plane, and stores it in the uniform block.
 * The plane is first scaled to a unit normal; the eye, forward and up axes are then recovered from
 * the view, reflected, and built into a new view. The work is done in double precision and rounded
 * to float at the end.
 */
#include "render/planar_reflection/mirror_camera.hpp"

#include <cmath>

#include "foundation/math/look_at.hpp"

namespace qv::render::planar_reflection {
namespace {

// Each step adds to a zero vector, as the mirrored views were made: 0 + x
// turns a -0 component into +0.
constexpr foundation::math::DVec3 kZero{0.0, 0.0, 0.0};
foundation::math::DVec3 unit(const foundation::math::DVec3& v) { return kZero + v * (1.0 / std::sqrt(dot(v, v))); }

struct UnitPlane {
    foundation::math::DVec3 n;
    double w = 0.0;
};

// Divides the whole equation by the normal's length: (0, 2, 0, -4) becomes n = (0, 1, 0), w = -2,
// the plane y = 2. The negated test also catches NaN, and out is written only on success.
bool unit_plane(const Vec4& plane, UnitPlane& out) {
    const foundation::math::DVec3 n = {plane[0], plane[1], plane[2]};
    const double length = std::sqrt(dot(n, n));
    if (!(std::isfinite(length) && length > 0.0 && std::isfinite(plane[3]))) return false;
    out = {kZero + n * (1.0 / length), plane[3] / length};
    return true;
}

// Moves x back by twice its signed distance: for the plane y = 2, the point (1, 5, 0) lies 3 above
// and lands on (1, -1, 0). Directions have no position, so their version leaves w out.
foundation::math::DVec3 reflect_point(const UnitPlane& p, const foundation::math::DVec3& x) { return x + p.n * (-2.0 * (dot(p.n, x) + p.w)); }
foundation::math::DVec3 reflect_direction(const UnitPlane& p, const foundation::math::DVec3& v) { return v + p.n * (-2.0 * dot(p.n, v)); }

Vec3 to_float(const foundation::math::DVec3& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

}  // namespace

// An unusable plane gives the point back unchanged, where mirrored_camera returns an error.
Vec3 mirror_point(const Vec4& plane, const Vec3& point) noexcept {
    UnitPlane p;
    if (!unit_plane(plane, p)) return point;
    return to_float(reflect_point(p, {point[0], point[1], point[2]}));
}

Result<MirroredCamera> mirrored_camera(const render::camera::Mat4& view, const Vec4& plane) {
    // This must come before the length tests below: a comparison with NaN is false, so a NaN axis
    // would pass them.
    for (float v : view.m)
        if (!std::isfinite(v)) return unexpected(Error::invalid_argument("mirrored camera needs a finite view"));
    UnitPlane p;
    if (!unit_plane(plane, p))
        return unexpected(Error::invalid_argument("mirrored camera needs a plane with a finite non-zero normal"));

    // The rows of the rotation are the camera's right, up and back axes;
    // the eye is −Rᵀ t.
    foundation::math::DVec3 row[3];
    for (int r = 0; r < 3; ++r) row[r] = {view.at(r, 0), view.at(r, 1), view.at(r, 2)};
    foundation::math::DVec3 eye{0, 0, 0};
    for (int r = 0; r < 3; ++r) eye = eye + row[r] * -double(view.at(r, 3));
    const foundation::math::DVec3 forward = kZero + row[2] * -1.0;
    const foundation::math::DVec3 up = row[1];
    // These are squared lengths, so the limit is a length of 1e-6. A zero forward, or an up
    // parallel to it, leaves no sideways axis to build the view from.
    if (dot(forward, forward) < 1e-12 || dot(cross(forward, up), cross(forward, up)) < 1e-12)
        return unexpected(Error::invalid_argument("mirrored camera needs a view with a rotation"));

    const foundation::math::DVec3 mirrored_eye = reflect_point(p, eye);
    MirroredCamera out;
    // In double precision, each axis made unit by adding to zero, rounded once at the end.
    out.view = foundation::math::convert<float>(foundation::math::look_along(mirrored_eye, reflect_direction(p, forward),
                                                     reflect_direction(p, up), &unit));
    out.eye = to_float(eye);
    out.mirrored_eye = to_float(mirrored_eye);
    return out;
}

// Reads the plane already in the block, so set_reflection_plane comes first; calling it afterwards
// resets the view and projection stored here. On failure the block is unchanged.
Result<void> aim_reflection(PlanarReflectionUniforms& uniforms, const render::camera::Mat4& view,
                            const render::camera::Mat4& projection) {
    auto mirrored = mirrored_camera(view, uniforms.plane_equation);
    if (!mirrored) return unexpected(std::move(mirrored).error());
    uniforms.reflection_view = mirrored->view;
    uniforms.reflection_projection = projection;
    uniforms.camera_position = {mirrored->eye[0], mirrored->eye[1], mirrored->eye[2], 1.0f};
    return {};
}

}  // namespace qv::render::planar_reflection
