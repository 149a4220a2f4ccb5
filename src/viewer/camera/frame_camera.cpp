#include "viewer/camera/frame_camera.hpp"

#include <algorithm>
#include <cmath>

namespace qv::viewer {

namespace {

Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3f normalise(const Vec3f& v) {
    const float length = std::sqrt(dot(v, v));
    if (!(length > 0.0f)) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}
Vec3f relative(const Vec3d& p, const Vec3d& origin) {
    return {static_cast<float>(p[0] - origin[0]), static_cast<float>(p[1] - origin[1]),
            static_cast<float>(p[2] - origin[2])};
}

}  // namespace

std::string_view role_text(FrameCameraRole role) noexcept {
    switch (role) {
        case FrameCameraRole::Terrain: return "terrain";
        case FrameCameraRole::PointCloud: return "point_cloud";
        case FrameCameraRole::General: return "general";
    }
    return "general";
}

Vec3d FrameCamera::rebase_point() const noexcept {
    if (role == FrameCameraRole::Terrain) return {target[0], 0.0, target[2]};
    return eye;
}

Mat4f multiply(const Mat4f& a, const Mat4f& b) noexcept {
    Mat4f out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

Mat4f FrameCamera::view_projection(std::uint32_t width, std::uint32_t height) const noexcept {
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
    const float f = fov_y_deg * 0.017453292f;
    const float h = std::cos(f / 2.0f) / std::sin(f / 2.0f);
    const float w = h / aspect;
    const float q = zfar / (znear - zfar);
    const Mat4f projection{w, 0, 0, 0, 0, h, 0, 0, 0, 0, q, -1, 0, 0, q * znear, 0};

    const Vec3f e = relative(eye, anchor.origin);
    const Vec3f t = relative(target, anchor.origin);
    const Vec3f fw = normalise(sub(t, e));
    const Vec3f s = normalise(cross(fw, up));
    const Vec3f u = cross(s, fw);
    const Mat4f view{s[0], u[0], -fw[0], 0, s[1], u[1], -fw[1], 0, s[2], u[2], -fw[2], 0,
                     -dot(e, s), -dot(e, u), dot(e, fw), 1};
    return multiply(projection, view);
}

}  // namespace qv::viewer
