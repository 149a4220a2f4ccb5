// Perspective and orthographic matrices in both clip-space conventions and
// the order of their checks.
#include <gtest/gtest.h>

#include "render/camera/support.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "render/camera/projection.hpp"

namespace qv::render::camera {
namespace {

using testing::error_of;

// Normalised device depth of a point at view-space z.
float ndc_depth(const Mat4& p, float z) {
    // Takes only the z and w terms, so it needs a matrix whose last two rows have no x or y terms,
    // as both projections here have. Indices are (row, column) and the point is a column vector.
    const float clip_z = p.at(2, 2) * z + p.at(2, 3);
    const float clip_w = p.at(3, 2) * z + p.at(3, 3);
    // For a perspective matrix clip_w is -z, so z must not be 0; for an orthographic one it is 1
    // and the division changes nothing.
    return clip_z / clip_w;
}

TEST(Perspective, ElementsInBothConventions) {
    // No clip space is passed, so this also pins the default to the webgpu convention.
    const auto wgpu = checked_perspective(60.0f, 1.5f, 0.1f, 100.0f);
    ASSERT_TRUE(wgpu.ok());
    // Cotangent of half the vertical angle: 1 / tan(30 degrees) = 1.732. Only the x scale is
    // divided by the aspect, so the vertical field of view does not depend on it.
    const float h = 1.0f / std::tan(60.0f * static_cast<float>(M_PI / 180.0) * 0.5f);
    EXPECT_FLOAT_EQ(wgpu->at(0, 0), h / 1.5f);
    EXPECT_FLOAT_EQ(wgpu->at(1, 1), h);
    EXPECT_FLOAT_EQ(wgpu->at(2, 2), 100.0f / (0.1f - 100.0f));
    EXPECT_FLOAT_EQ(wgpu->at(2, 3), 0.1f * 100.0f / (0.1f - 100.0f));
    // Makes clip w equal to -z, which is positive for points in front of a camera that looks down
    // -z.
    EXPECT_EQ(wgpu->at(3, 2), -1.0f);
    EXPECT_EQ(wgpu->at(3, 3), 0.0f);

    const auto gl = checked_perspective(60.0f, 1.5f, 0.1f, 100.0f, "gl");
    ASSERT_TRUE(gl.ok());
    EXPECT_FLOAT_EQ(gl->at(2, 2), (100.0f + 0.1f) / (0.1f - 100.0f));
    EXPECT_FLOAT_EQ(gl->at(2, 3), 2.0f * 100.0f * 0.1f / (0.1f - 100.0f));
    // The convention affects only the depth row; x, y and w scaling are the same in both.
    EXPECT_EQ(gl->at(0, 0), wgpu->at(0, 0));
    EXPECT_EQ(gl->at(3, 2), -1.0f);
}

TEST(Perspective, NearAndFarPlanesMapToTheConventionsDepthRange) {
    const auto wgpu = checked_perspective(45.0f, 1.0f, 0.5f, 50.0f, "webgpu");
    const auto gl = checked_perspective(45.0f, 1.0f, 0.5f, 50.0f, "gl");
    ASSERT_TRUE(wgpu.ok() && gl.ok());
    // Worked through for near 0.5 and far 50: the depth row is -1.0101 and -0.50505, so z = -0.5
    // gives 0.50505 - 0.50505 = 0 and z = -50 gives (50.505 - 0.505) / 50 = 1.
    EXPECT_NEAR(ndc_depth(*wgpu, -0.5f), 0.0f, 1e-6f);
    EXPECT_NEAR(ndc_depth(*wgpu, -50.0f), 1.0f, 1e-6f);
    // The gl row is -1.0202 and -1.0101: z = -0.5 gives (0.5101 - 1.0101) / 0.5 = -1.
    EXPECT_NEAR(ndc_depth(*gl, -0.5f), -1.0f, 1e-6f);
    EXPECT_NEAR(ndc_depth(*gl, -50.0f), 1.0f, 1e-6f);
}

TEST(Perspective, ChecksInOrder) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Both ends of the range are excluded: at 0 the cotangent is infinite, and at 180 the half
    // angle reaches the pole of the tangent.
    for (float fovy : {0.0f, 180.0f, -10.0f, kNaN, kInf})
        EXPECT_EQ(error_of(checked_perspective(fovy, 1.0f, 0.1f, 10.0f)), "fovy_deg must be finite and in (0, 180)") << fovy;
    EXPECT_TRUE(checked_perspective(179.9f, 1.0f, 0.1f, 10.0f).ok());
    // The clip space is wrong too, but the aspect is reported, so the string is looked at later.
    EXPECT_EQ(error_of(checked_perspective(60.0f, 0.0f, 0.1f, 10.0f, "nope")), "aspect must be finite and > 0");
    EXPECT_EQ(error_of(checked_perspective(60.0f, 1.0f, 0.0f, 10.0f)), "znear must be finite and > 0");
    // Equal planes would make the n - f divisor zero.
    EXPECT_EQ(error_of(checked_perspective(60.0f, 1.0f, 1.0f, 1.0f)), "zfar must be finite and > znear");
    EXPECT_EQ(error_of(checked_perspective(60.0f, 1.0f, 1.0f, kInf)), "zfar must be finite and > znear");
    EXPECT_TRUE(checked_perspective(60.0f, 1.0f, std::numeric_limits<float>::denorm_min(), 1.0f).ok());
    // The name must match exactly: case and leading spaces count, and an empty string does not
    // select the default.
    for (const char* space : {"GL", "WEBGPU", "", " gl", "vulkan"})
        EXPECT_EQ(error_of(checked_perspective(60.0f, 1.0f, 0.1f, 10.0f, space)), "clip_space must be 'webgpu' or 'gl'")
            << space;
}

TEST(Orthographic, ElementsInBothConventions) {
    const auto gl = orthographic(-2.0f, 2.0f, -1.0f, 3.0f, 1.0f, 11.0f, "gl");
    ASSERT_TRUE(gl.ok());
    // 2 / (right - left) = 2 / 4, and likewise 2 / (3 - -1) for y.
    EXPECT_FLOAT_EQ(gl->at(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(gl->at(1, 1), 0.5f);
    // -2 / (f - n) = -2 / 10.
    EXPECT_FLOAT_EQ(gl->at(2, 2), -0.2f);
    EXPECT_FLOAT_EQ(gl->at(0, 3), 0.0f);
    // -(top + bottom) / (top - bottom) = -(3 - 1) / 4; the x offset above is zero because left and
    // right are symmetric.
    EXPECT_FLOAT_EQ(gl->at(1, 3), -0.5f);
    // -(f + n) / (f - n) = -12 / 10.
    EXPECT_FLOAT_EQ(gl->at(2, 3), -1.2f);
    EXPECT_EQ(gl->at(3, 3), 1.0f);

    const auto wgpu = orthographic(-2.0f, 2.0f, -1.0f, 3.0f, 1.0f, 11.0f);
    ASSERT_TRUE(wgpu.ok());
    // -1 / (f - n) = -1 / 10. It equals the offset in the next check only because znear is 1 here.
    EXPECT_FLOAT_EQ(wgpu->at(2, 2), -0.1f);
    EXPECT_FLOAT_EQ(wgpu->at(2, 3), -0.1f);  // -n / (f - n)
    EXPECT_NEAR(ndc_depth(*wgpu, -1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(ndc_depth(*wgpu, -11.0f), 1.0f, 1e-6f);
}

TEST(Orthographic, ChecksInOrder) {
    // Every pair is wrong in this call, so the horizontal bounds come first; the calls below
    // repair one argument at a time to reach the next check.
    EXPECT_EQ(error_of(orthographic(1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 0.0f)), "left must be finite and < right");
    EXPECT_EQ(error_of(orthographic(1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 2.0f)), "left must be finite and < right");
    EXPECT_EQ(error_of(orthographic(-1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 2.0f)), "bottom must be finite and < top");
    // A near plane at or behind the camera is refused although an orthographic matrix could be
    // formed with it.
    EXPECT_EQ(error_of(orthographic(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 2.0f)), "znear must be finite and > 0");
    EXPECT_EQ(error_of(orthographic(-1.0f, 1.0f, -1.0f, 1.0f, 3.0f, 2.0f)), "zfar must be finite and > znear");
    EXPECT_EQ(error_of(orthographic(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 2.0f, "GL")),
              "clip_space must be 'webgpu' or 'gl'");
}

}  // namespace
}  // namespace qv::render::camera
