#include "scene/lights/light_matrices.hpp"

#include <cmath>

#include "render/camera/mat4.hpp"

namespace qv::scene_lights {

Mat4 multiply(const Mat4& a, const Mat4& b) noexcept { return (camera::Mat4{a} * camera::Mat4{b}).m; }

Vec4 transform(const Mat4& m, const Vec4& v) noexcept {
    Vec4 out{};
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    return out;
}

std::optional<Mat4> inverse(const Mat4& m) noexcept {
    // Gauss-Jordan elimination with partial pivoting, in double precision so
    // that the camera's far-plane terms keep their digits.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-30)) return std::nullopt;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        const double scale = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double factor = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= factor * a[col][c];
        }
    }
    Mat4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            out[c * 4 + r] = static_cast<float>(a[r][c + 4]);
            if (!std::isfinite(out[c * 4 + r])) return std::nullopt;
        }
    return out;
}

Vec3 cross(const Vec3& a, const Vec3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dot(const Vec3& a, const Vec3& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float length(const Vec3& v) noexcept { return std::sqrt(dot(v, v)); }

namespace {

Vec3 normalized(const Vec3& v) noexcept {
    const float len = length(v);
    return len > 0.0f ? Vec3{v[0] / len, v[1] / len, v[2] / len} : v;
}

}  // namespace

Mat4 look_at(const Vec3& eye, const Vec3& target, const Vec3& up) noexcept {
    const Vec3 f = normalized({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
    Vec3 s = cross(f, up);
    if (length(s) < 1e-6f) s = cross(f, std::fabs(f[0]) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1});
    s = normalized(s);
    const Vec3 u = cross(s, f);
    return {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0,
            -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
}

Mat4 perspective(float fov_y_radians, float aspect, float z_near, float z_far) noexcept {
    const float f = 1.0f / std::tan(fov_y_radians * 0.5f);
    const float range = z_far / (z_near - z_far);
    return {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, range, -1, 0, 0, range * z_near, 0};
}

}  // namespace qv::scene_lights
