#include "render/camera/view.hpp"

#include <cmath>
#include <cstddef>

#include "foundation/math/look_at.hpp"

namespace qv::render::camera {

namespace {

using foundation::math::Vec3;

// The unit vector, or zero when the length has no usable reciprocal.
template <class T>
foundation::math::Vector3<T> unit_or_zero(const foundation::math::Vector3<T>& v) {
    const T inv = T(1) / std::sqrt(dot(v, v));
    if (!(std::isfinite(inv) && inv > T(0))) return {T(0), T(0), T(0)};
    return v * inv;
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A rotation whose three rows are unit length and a finite translation: what
// a look-at view is when every step of its single-precision build held.
bool is_whole_view(const Mat4& view) {
    for (int r = 0; r < 3; ++r) {
        float squared = 0.0f;
        for (int c = 0; c < 3; ++c) squared += view.at(r, c) * view.at(r, c);
        if (!(std::fabs(squared - 1.0f) < 1e-3f && std::isfinite(view.at(r, 3)))) return false;
    }
    return true;
}

Error not_finite() { return Error::render("eye/target/up components must be finite"); }
Error colinear() { return Error::render("up vector must not be colinear with view direction"); }

Vec3 to_float(const DVec3& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

Result<Mat4> anchored_view(const DVec3& eye, const DVec3& target, const DVec3& up) {
    for (const DVec3* v : {&eye, &target, &up})
        for (std::size_t i = 0; i < 3; ++i)
            if (!std::isfinite((*v)[i])) return unexpected(not_finite());
    const DVec3 c = cross(unit_or_zero(target - eye), unit_or_zero(up));
    if (dot(c, c) < 1e-12) return unexpected(colinear());

    const DVec3 anchor = std::sqrt(dot(eye, eye)) > kAnchorRadius ? eye : DVec3{0.0, 0.0, 0.0};
    // The view is built in single precision, so the same checks hold there:
    // an eye and target apart in double may meet in float, and a vector
    // whose float squared length overflows has no unit direction.
    const Vec3 eye_f = to_float(eye - anchor);
    const Vec3 target_f = to_float(target - anchor);
    const Vec3 up_f = to_float(up);
    const Vec3 direction_f = target_f - eye_f;
    if (!(finite(eye_f) && finite(target_f) && finite(up_f) && std::isfinite(dot(direction_f, direction_f)) &&
          std::isfinite(dot(up_f, up_f)))) {
        return unexpected(not_finite());
    }
    const Vec3 c_f = cross(unit_or_zero(direction_f), unit_or_zero(up_f));
    if (dot(c_f, c_f) < 1e-12f) return unexpected(colinear());
    // Normalized by the reciprocal length, as every view so far was made.
    const Mat4 view = foundation::math::look_at(eye_f, target_f, up_f, foundation::math::UnitByReciprocal{});
    // Products of lengths that are each finite can still overflow on the way.
    if (!is_whole_view(view)) return unexpected(not_finite());
    return view;
}

Result<Mat4> view_projection(const DVec3& eye, const DVec3& target, const DVec3& up, float fovy_deg,
                                   float aspect, float znear, float zfar, std::string_view clip_space) {
    auto projection = checked_perspective(fovy_deg, aspect, znear, zfar, clip_space);
    if (!projection) return unexpected(std::move(projection).error());
    auto view = anchored_view(eye, target, up);
    if (!view) return unexpected(std::move(view).error());
    return *projection * *view;
}

}  // namespace qv::render::camera
