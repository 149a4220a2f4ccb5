#include "render/camera/view.hpp"

#include <cmath>

namespace qv::camera {

namespace {

template <class T>
using V3 = std::array<T, 3>;

template <class T>
T dot(const V3<T>& a, const V3<T>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <class T>
V3<T> cross(const V3<T>& a, const V3<T>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

template <class T>
V3<T> scaled(const V3<T>& a, T s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}

template <class T>
V3<T> minus(const V3<T>& a, const V3<T>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// The unit vector, or zero when the length has no usable reciprocal.
DVec3 unit_or_zero(const DVec3& v) {
    const double inv = 1.0 / std::sqrt(dot(v, v));
    if (!(std::isfinite(inv) && inv > 0.0)) return {0.0, 0.0, 0.0};
    return scaled(v, inv);
}

V3<float> normalized(const V3<float>& v) { return scaled(v, 1.0f / std::sqrt(dot(v, v))); }

V3<float> to_float(const DVec3& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

Mat4 look_at(const V3<float>& eye, const V3<float>& target, const V3<float>& up) {
    const V3<float> f = normalized(minus(target, eye));
    const V3<float> s = normalized(cross(f, up));
    const V3<float> u = cross(s, f);
    Mat4 view;
    for (int c = 0; c < 3; ++c) {
        view.at(0, c) = s[c];
        view.at(1, c) = u[c];
        view.at(2, c) = -f[c];
    }
    view.at(0, 3) = -dot(s, eye);
    view.at(1, 3) = -dot(u, eye);
    view.at(2, 3) = dot(f, eye);
    view.at(3, 3) = 1.0f;
    return view;
}

}  // namespace

Result<Mat4> anchored_view(const DVec3& eye, const DVec3& target, const DVec3& up) {
    for (const DVec3* v : {&eye, &target, &up})
        for (double component : *v)
            if (!std::isfinite(component))
                return unexpected(Error::render("eye/target/up components must be finite"));
    const DVec3 c = cross(unit_or_zero(minus(target, eye)), unit_or_zero(up));
    if (dot(c, c) < 1e-12)
        return unexpected(Error::render("up vector must not be colinear with view direction"));

    const DVec3 anchor = std::sqrt(dot(eye, eye)) > kAnchorRadius ? eye : DVec3{0.0, 0.0, 0.0};
    return look_at(to_float(minus(eye, anchor)), to_float(minus(target, anchor)), to_float(up));
}

Result<Mat4> view_projection(const DVec3& eye, const DVec3& target, const DVec3& up, float fovy_deg,
                                   float aspect, float znear, float zfar, std::string_view clip_space) {
    auto projection = perspective(fovy_deg, aspect, znear, zfar, clip_space);
    if (!projection) return unexpected(std::move(projection).error());
    auto view = anchored_view(eye, target, up);
    if (!view) return unexpected(std::move(view).error());
    return *projection * *view;
}

}  // namespace qv::camera
