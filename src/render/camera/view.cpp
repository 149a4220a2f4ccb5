#include "render/camera/view.hpp"

#include <cmath>
#include <cstddef>

#include "foundation/math/look_at.hpp"

namespace qv::camera {

namespace {

using math::Vec3;

// The unit vector, or zero when the length has no usable reciprocal.
DVec3 unit_or_zero(const DVec3& v) {
    const double inv = 1.0 / std::sqrt(dot(v, v));
    if (!(std::isfinite(inv) && inv > 0.0)) return {0.0, 0.0, 0.0};
    return v * inv;
}

Vec3 to_float(const DVec3& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

Result<Mat4> anchored_view(const DVec3& eye, const DVec3& target, const DVec3& up) {
    for (const DVec3* v : {&eye, &target, &up})
        for (std::size_t i = 0; i < 3; ++i)
            if (!std::isfinite((*v)[i]))
                return unexpected(Error::render("eye/target/up components must be finite"));
    const DVec3 c = cross(unit_or_zero(target - eye), unit_or_zero(up));
    if (dot(c, c) < 1e-12)
        return unexpected(Error::render("up vector must not be colinear with view direction"));

    const DVec3 anchor = std::sqrt(dot(eye, eye)) > kAnchorRadius ? eye : DVec3{0.0, 0.0, 0.0};
    // Normalized by the reciprocal length, as every view so far was made.
    return math::look_at(to_float(eye - anchor), to_float(target - anchor), to_float(up), math::UnitByReciprocal{});
}

Result<Mat4> view_projection(const DVec3& eye, const DVec3& target, const DVec3& up, float fovy_deg,
                                   float aspect, float znear, float zfar, std::string_view clip_space) {
    auto projection = checked_perspective(fovy_deg, aspect, znear, zfar, clip_space);
    if (!projection) return unexpected(std::move(projection).error());
    auto view = anchored_view(eye, target, up);
    if (!view) return unexpected(std::move(view).error());
    return *projection * *view;
}

}  // namespace qv::camera
