// The frame camera's view-projection against the formulas it was first
// written with on plain arrays: the math library must give the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "viewer/camera/frame_camera.hpp"

namespace qv::viewer::camera {
namespace {

namespace arrays {

using V = std::array<float, 3>;
using M = std::array<float, 16>;

V sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V cross(const V& a, const V& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
// A zero or NaN length returns the vector unchanged. The test relies on this when target and eye
// coincide, because dividing by a zero length would fill the view with NaN.
V normalise(const V& v) {
    const float length = std::sqrt(dot(v, v));
    if (!(length > 0.0f)) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}
M multiply(const M& a, const M& b) {
    // Matrices are column-major: row r of column c sits at c * 4 + r. The sum starts at +0 and
    // adds k from 0 to 3 in that order. Float addition is not associative, so another order could
    // change the last bit.
    M out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}
M view_projection(const FrameCamera& cam, std::uint32_t width, std::uint32_t height) {
    // A height of 0 counts as 1, so width 64 with height 0 gives an aspect of 64 instead of a
    // division by zero.
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
    const float f = cam.fov_y_deg * 0.017453292f;
    const float h = std::cos(f / 2.0f) / std::sin(f / 2.0f);
    const float w = h / aspect;
    // Depth runs from 0 to 1: a point at view z = -znear gives q * -znear + q * znear = 0, and one
    // at -zfar gives zfar, which divided by w = zfar is 1.
    const float q = cam.zfar / (cam.znear - cam.zfar);
    const M projection{w, 0, 0, 0, 0, h, 0, 0, 0, 0, q, -1, 0, 0, q * cam.znear, 0};
    // The subtraction is done in double and only the small difference is narrowed. Near 5e5
    // neighbouring floats are 0.03125 apart, so narrowing first would lose the fine position.
    const auto rel = [&](const foundation::math::DVec3& p) {
        return V{static_cast<float>(p[0] - cam.anchor.origin[0]), static_cast<float>(p[1] - cam.anchor.origin[1]),
                 static_cast<float>(p[2] - cam.anchor.origin[2])};
    };
    const V e = rel(cam.eye), t = rel(cam.target);
    const V up{cam.up[0], cam.up[1], cam.up[2]};
    const V fw = normalise(sub(t, e));
    const V s = normalise(cross(fw, up));
    const V u = cross(s, fw);
    // The rows of the rotation are s, u and -fw, so the camera looks down its negative z axis.
    // That is why the third translation term is +dot(e, fw) while the other two are negated.
    const M view{s[0], u[0], -fw[0], 0, s[1], u[1], -fw[1], 0, s[2], u[2], -fw[2], 0, -dot(e, s), -dot(e, u), dot(e, fw), 1};
    return multiply(projection, view);
}

}  // namespace arrays

TEST(FrameCameraBits, ViewProjectionKeepsTheArrayBits) {
    // The fixed seed lets a failing trial be run again with the same camera.
    std::mt19937 rng(45);
    std::uniform_real_distribution<double> coord(-5.0e5, 5.0e5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> fov(10.0f, 120.0f);
    for (int trial = 0; trial < 4000; ++trial) {
        FrameCamera cam;
        cam.anchor.origin = {coord(rng), coord(rng), coord(rng)};
        cam.eye = {cam.anchor.origin[0] + coord(rng) * 1e-3, cam.anchor.origin[1] + coord(rng) * 1e-3,
                   cam.anchor.origin[2] + coord(rng) * 1e-3};
        // Every tenth camera looks at its own eye: the zero direction is kept.
        cam.target = trial % 10 == 0 ? cam.eye : foundation::math::DVec3{coord(rng), coord(rng), coord(rng)};
        cam.up = {unit(rng), unit(rng), unit(rng)};
        cam.fov_y_deg = fov(rng);
        // The near plane stays within 0.05 to 6.05 and the far plane within 1000 to 5000, so znear
        // - zfar never reaches zero.
        cam.znear = 0.05f + static_cast<float>(trial % 7);
        cam.zfar = 1000.0f * static_cast<float>(1 + trial % 5);
        const std::uint32_t width = 64 + static_cast<std::uint32_t>(trial % 1900), height = trial % 13 == 0 ? 0 : 480;
        const arrays::M want = arrays::view_projection(cam, width, height);
        const foundation::math::Mat4 got = cam.view_projection(width, height);
        // Comparing bit patterns is stricter than comparing floats: +0 and -0 count as different,
        // which matters for the zero-direction cameras.
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(want[i]), std::bit_cast<std::uint32_t>(got[i])) << trial << ": " << i;
    }
}

}  // namespace
}  // namespace qv::viewer::camera
