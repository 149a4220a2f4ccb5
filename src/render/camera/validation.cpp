/*
 * Checks camera values and returns the first failure as a render error. The scalar checks stand
 * alone, and the whole-camera check runs them after its own vector checks.
 */
#include "render/camera/validation.hpp"

#include <cmath>
#include <cstddef>

namespace qv::render::camera::validation {

namespace {

// A zero vector gives an infinite reciprocal and an overflowing squared length gives 0; both
// return zero, which later fails the colinearity test.
Vec3 unit_or_zero(const Vec3& v) {
    const float inv = 1.0f / std::sqrt(dot(v, v));
    if (!(std::isfinite(inv) && inv > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return v * inv;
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
    // NaN fails the comparison. A positive znear is not checked here, so validate_near must run
    // first.
    if (!(std::isfinite(zfar) && znear < zfar))
        return unexpected(Error::render("zfar must be finite and > znear"));
    return {};
}

Result<void> validate_camera_params(const Vec3& eye, const Vec3& target, const Vec3& up, float fovy_deg,
                                          float znear, float zfar) {
    for (const Vec3* v : {&eye, &target, &up})
        for (std::size_t i = 0; i < 3; ++i)
            if (!std::isfinite((*v)[i]))
                return unexpected(Error::render("eye/target/up components must be finite"));
    const Vec3 d = unit_or_zero(target - eye);
    const Vec3 u = unit_or_zero(up);
    const Vec3 c = cross(d, u);
    // For unit vectors this is the squared sine of their angle: 1e-6 refuses angles within about
    // 0.057 degrees of parallel or opposite.
    if (dot(c, c) < 1e-6f)
        return unexpected(Error::render("up vector must not be colinear with view direction"));
    QV_TRY(validate_fovy(fovy_deg));
    QV_TRY(validate_near(znear));
    QV_TRY(validate_far(zfar, znear));
    return {};
}

}  // namespace qv::render::camera::validation
