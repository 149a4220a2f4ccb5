#include "render/camera/validation.hpp"

#include <cmath>

namespace qv::camera::validation {

namespace {

Vec3f unit_or_zero(const Vec3f& v) {
    const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(std::isfinite(inv) && inv > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

}  // namespace

bool finite_positive(float value) noexcept { return std::isfinite(value) && value > 0.0f; }

Result<void> validate_fovy(float fovy_deg) {
    if (!(finite_positive(fovy_deg) && fovy_deg < 180.0f))
        return unexpected(Error::render("fovy_deg must be finite and in (0, 180)"));
    return {};
}

Result<void> validate_near(float znear) {
    if (!finite_positive(znear)) return unexpected(Error::render("znear must be finite and > 0"));
    return {};
}

Result<void> validate_far(float zfar, float znear) {
    if (!(std::isfinite(zfar) && znear < zfar))
        return unexpected(Error::render("zfar must be finite and > znear"));
    return {};
}

Result<void> validate_camera_params(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float fovy_deg,
                                          float znear, float zfar) {
    for (const Vec3f* v : {&eye, &target, &up})
        for (float component : *v)
            if (!std::isfinite(component))
                return unexpected(Error::render("eye/target/up components must be finite"));
    const Vec3f d = unit_or_zero({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
    const Vec3f u = unit_or_zero(up);
    const Vec3f c = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 1e-6f)
        return unexpected(Error::render("up vector must not be colinear with view direction"));
    QV_TRY(validate_fovy(fovy_deg));
    QV_TRY(validate_near(znear));
    QV_TRY(validate_far(zfar, znear));
    return {};
}

}  // namespace qv::camera::validation
