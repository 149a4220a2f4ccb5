#include <gtest/gtest.h>

#include <cmath>

#include "terrain/globe_scene/capture_camera.hpp"

namespace qv::terrain::globe_scene {
namespace {

constexpr const char* kTooCoarse = "RIDEV render-camera quantization bound 0.001000000 m is not below half the 2 mm probe";

TEST(CaptureCamera, QuantizationBoundAtHalfTheProbeStep) {
    // 8380.2197265625 * 2^-23 + 1e-6 reaches 0.001 m; the f32 just below does not.
    struct Case { std::array<float, 3> target, eye; float radius; bool passes; };
    const float at = 8380.2197265625f, below = 8380.21875f;
    const Case cases[] = {
        {{below, 0, 0}, {0, -below, 0}, below, true},
        {{at, 0, 0}, {0, 0, 0}, 1.0f, false},
        {{0, 0, 0}, {0, 0, -at}, 1.0f, false},
        {{0, 0, 0}, {0, 0, 0}, at, false},
        {{NAN, 0, 0}, {0, 0, 0}, 1.0f, true},
    };
    for (const auto& c : cases) {
        const auto bound = render_camera_quantization_bound(c.target, c.eye, c.radius);
        ASSERT_EQ(bound.ok(), c.passes);
        if (!c.passes) {
            EXPECT_EQ(bound.error(), kTooCoarse);
        }
    }
    EXPECT_DOUBLE_EQ(*render_camera_quantization_bound({0, 0, 0}, {0, 0, 0}, 0.5f), 1.1920928955078125e-7 + 1e-6);
    EXPECT_EQ(render_camera_quantization_bound({INFINITY, 0, 0}, {0, 0, 0}, 1.0f).error(),
              "RIDEV camera quantization bound is non-finite");
}

TEST(CaptureCamera, EyeMappedToEcefMustMatchTheRequest) {
    // Local east-north-up axes at an anchor on the x axis: east = +y, north = +z, up = +x.
    const std::array<double, 9> enu = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    const std::array<double, 3> anchor = {6378137.0, 0, 0};
    const std::array<float, 3> eye = {10.0f, 20.0f, 300.0f};
    const std::array<double, 3> camera = {6378437.0, 10.0, 20.0};
    const double bound = *render_camera_quantization_bound({0, 0, 0}, eye, 1.0f);
    EXPECT_TRUE(check_render_camera_ecef(eye, enu, anchor, camera, bound).ok());
    const std::array<double, 3> off = {6378437.0, 10.01, 20.0};
    const auto refused = check_render_camera_ecef(eye, enu, anchor, off, bound);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "RIDEV render camera mismatch 0.010000000 m exceeds derived f32 bound 0.000036763 m");
    EXPECT_FALSE(check_render_camera_ecef(eye, enu, anchor, {NAN, 0, 0}, bound).ok());
}

TEST(CaptureCamera, ReadbackRowPitches) {
    EXPECT_EQ(depth_readback_row_pitch(1), 256u);
    EXPECT_EQ(coverage_readback_row_pitch(1), 256u);
    EXPECT_EQ(depth_readback_row_pitch(64), 256u);
    EXPECT_EQ(depth_readback_row_pitch(65), 512u);
    EXPECT_EQ(coverage_readback_row_pitch(65), 256u);
    EXPECT_EQ(coverage_readback_row_pitch(257), 512u);
}

}  // namespace
}  // namespace qv::terrain::globe_scene
