#include "render/camera/projection.hpp"

#include <cmath>
#include <string>

#include "foundation/math/perspective.hpp"
#include "render/camera/validation.hpp"

namespace qv::render::camera {

namespace {

Error camera_error(const char* message) { return Error::render(message); }

Mat4 in_clip_space(const Mat4& gl, ClipSpace space) {
    return space == ClipSpace::Gl ? gl : depth_correction() * gl;
}

bool usable_scale(float value) { return std::isfinite(value) && value != 0.0f; }

// The checks above run on the arguments; the matrix is built from their
// quotients and products in single precision, where a subnormal field of view
// or extent, or a far plane whose product with the near one overflows, still
// makes infinities (and NaN where the depth correction multiplies them by
// zero). Each part of the finished matrix answers for the arguments it came
// from; the scales are checked in the order given, the one that depends on
// fewer arguments first.
struct ScaleFault {
    int diagonal;
    const char* message;
};

Result<Mat4> whole_projection(Mat4 m, ScaleFault first, ScaleFault second) {
    for (const ScaleFault& fault : {first, second})
        if (!usable_scale(m.at(fault.diagonal, fault.diagonal))) return unexpected(camera_error(fault.message));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.at(r, c))) return unexpected(camera_error("zfar must be finite and > znear"));
    return m;
}

}  // namespace

Result<ClipSpace> clip_space_from_name(std::string_view name) {
    if (name == kWebGpuClipSpaceName) return ClipSpace::WebGpu;
    if (name == kGlClipSpaceName) return ClipSpace::Gl;
    return unexpected(Error::render("clip_space must be '" + std::string(kWebGpuClipSpaceName) + "' or '" +
                                          std::string(kGlClipSpaceName) + "'"));
}

Mat4 depth_correction() noexcept {
    Mat4 d = Mat4::identity();
    d.at(2, 2) = 0.5f;
    d.at(2, 3) = 0.5f;
    return d;
}

Result<Mat4> checked_perspective(float fovy_deg, float aspect, float znear, float zfar, std::string_view clip_space) {
    QV_TRY(validation::validate_fovy(fovy_deg));
    if (!validation::finite_positive(aspect)) return unexpected(camera_error("aspect must be finite and > 0"));
    QV_TRY(validation::validate_near(znear));
    QV_TRY(validation::validate_far(zfar, znear));
    auto space = clip_space_from_name(clip_space);
    if (!space) return unexpected(std::move(space).error());

    constexpr float kDegToRad = static_cast<float>(3.14159265358979323846 / 180.0);
    // WebGPU's matrix is the OpenGL one with the depth correction applied as a
    // product, not the [0, 1] closed form: its depth row rounds differently.
    const Mat4 gl = foundation::math::perspective(fovy_deg * kDegToRad, aspect, znear, zfar, foundation::math::DepthRange::MinusOneToOne);
    // The vertical scale depends on the field of view alone, the horizontal
    // one on the aspect as well.
    return whole_projection(in_clip_space(gl, *space), {1, "fovy_deg must be finite and in (0, 180)"},
                            {0, "aspect must be finite and > 0"});
}

Result<Mat4> orthographic(float left, float right, float bottom, float top, float znear, float zfar,
                                std::string_view clip_space) {
    // Written so that NaN fails.
    if (!(std::isfinite(left) && std::isfinite(right) && left < right))
        return unexpected(camera_error("left must be finite and < right"));
    if (!(std::isfinite(bottom) && std::isfinite(top) && bottom < top))
        return unexpected(camera_error("bottom must be finite and < top"));
    QV_TRY(validation::validate_near(znear));
    QV_TRY(validation::validate_far(zfar, znear));
    auto space = clip_space_from_name(clip_space);
    if (!space) return unexpected(std::move(space).error());

    Mat4 gl;
    gl.at(0, 0) = 2.0f / (right - left);
    gl.at(1, 1) = 2.0f / (top - bottom);
    gl.at(2, 2) = -2.0f / (zfar - znear);
    gl.at(0, 3) = -(left + right) / (right - left);
    gl.at(1, 3) = -(top + bottom) / (top - bottom);
    gl.at(2, 3) = -(znear + zfar) / (zfar - znear);
    gl.at(3, 3) = 1.0f;
    return whole_projection(in_clip_space(gl, *space), {0, "left must be finite and < right"},
                            {1, "bottom must be finite and < top"});
}

}  // namespace qv::render::camera
