#include "scene/raster/scene_camera.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/math/look_at.hpp"
#include "render/camera/projection.hpp"
#include "render/camera/validation.hpp"

namespace qv::scene {

namespace {

using foundation::math::Vec3;

Vec3 relative(const foundation::math::DVec3& p, const foundation::math::DVec3& origin) {
    return {static_cast<float>(p[0] - origin[0]), static_cast<float>(p[1] - origin[1]),
            static_cast<float>(p[2] - origin[2])};
}

// Look-at from eye' to target' (both relative to the origin), then the
// translation by -origin, so the view maps true world points.
Mat4 view_matrix(const Vec3& eye, const Vec3& target, const Vec3& up, const foundation::math::DVec3& origin) {
    // The reciprocal-length normalize, as the matrices this block is checked
    // against were made.
    Mat4 v = foundation::math::look_at(eye, target, up, foundation::math::UnitByReciprocal{});
    const float t[3] = {static_cast<float>(-origin[0]), static_cast<float>(-origin[1]),
                        static_cast<float>(-origin[2])};
    for (int row = 0; row < 4; ++row) {
        v[12 + row] += v[row] * t[0] + v[4 + row] * t[1] + v[8 + row] * t[2];
    }
    return v;
}

}  // namespace

SceneCamera SceneCamera::initial(std::uint32_t width, std::uint32_t height) {
    SceneCamera camera;
    // The construction camera is valid for any size: only the aspect varies.
    (void)camera.place(CameraRequest{}, width, height);
    return camera;
}

Result<void> SceneCamera::place(const CameraRequest& request, std::uint32_t width, std::uint32_t height) {
    const foundation::math::DVec3& eye = request.eye;
    if (std::isfinite(eye[0]) && std::isfinite(eye[1]) && std::isfinite(eye[2])) {
        const double dx = eye[0] - origin_[0], dy = eye[1] - origin_[1], dz = eye[2] - origin_[2];
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > rebase_distance_) origin_ = eye;
    }
    const Vec3 e = relative(eye, origin_);
    const Vec3 t = relative(request.target, origin_);
    const Vec3 up{static_cast<float>(request.up[0]), static_cast<float>(request.up[1]),
                   static_cast<float>(request.up[2])};
    const auto fovy = static_cast<float>(request.fovy_deg);
    const auto znear = static_cast<float>(request.znear);
    const auto zfar = static_cast<float>(request.zfar);
    QV_TRY(render::camera::validation::validate_camera_params(e, t, up, fovy, znear, zfar));
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Perspective with clip depth in [0, 1]; the request was checked above.
    auto projection = render::camera::checked_perspective(fovy, aspect, znear, zfar);
    if (!projection) return unexpected(projection.error());
    view_ = view_matrix(e, t, up, origin_);
    proj_ = *projection;
    return {};
}

GlobalsBlock SceneCamera::globals(const GlobalsParams& params) const {
    GlobalsBlock block{};
    std::copy(view_.begin(), view_.end(), block.begin());
    std::copy(proj_.begin(), proj_.end(), block.begin() + 16);
    std::copy(params.sun_exposure.begin(), params.sun_exposure.end(), block.begin() + 32);
    block[36] = params.spacing;
    // The shader maps a height h to the ramp at 0.5 + h / (2 y): y is the
    // half-span, so that h_min ... h_max (centred on zero) spans the ramp.
    block[37] = 0.5f * (params.h_max - params.h_min);
    block[38] = params.exaggeration;
    block[39] = static_cast<float>(params.palette_index);
    block[40] = params.lod_morph;
    block[41] = std::max(params.coarse_factor, 1.0f);
    block[42] = std::max(params.skirt_depth, 0.0f);
    block[43] = static_cast<float>(params.skirt_mask);
    return block;
}

}  // namespace qv::scene
