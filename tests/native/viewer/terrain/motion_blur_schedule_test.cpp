// The motion-blur schedule of terrain snapshots: the sample times over the
// shutter, the orbit at a time, and when blur applies.
#include <gtest/gtest.h>

#include <vector>

#include "viewer/terrain/motion_blur_schedule.hpp"

namespace qv::viewer::terrain {
namespace {

// Each time is open + (close - open) x (i + 0.5) / samples, so no sample lands on either end of
// the shutter. Four samples over 0 to 1 start at 0.5 / 4 = 0.125. The last case closes before it
// opens: its step is -0.2, and the times run down from 0.5 to 0.1.
TEST(MotionBlurSchedule, SamplesSitInTheMiddleOfEqualStepsOfTheShutter) {
    struct Case {
        std::uint32_t samples;
        float open, close;
        std::vector<float> times;
    };
    const Case cases[] = {
        {4, 0.0f, 1.0f, {0.125f, 0.375f, 0.625f, 0.875f}},
        {2, 0.25f, 0.75f, {0.375f, 0.625f}},
        {1, 0.0f, 0.5f, {0.25f}},
        {3, 0.6f, 0.0f, {0.5f, 0.3f, 0.1f}},
    };
    for (const Case& c : cases)
        for (std::uint32_t i = 0; i < c.samples; ++i)
            EXPECT_FLOAT_EQ(motion_blur_sample_time(i, c.samples, c.open, c.close), c.times[i]) << c.samples << " " << i;
}

TEST(MotionBlurSchedule, OneSampleOrBlurOffMeansNoAccumulation) {
    commands::ViewerMotionBlurConfig blur;
    blur.enabled = true;
    blur.samples = 1;
    EXPECT_FALSE(motion_blur_applies(blur));
    blur.samples = 2;
    EXPECT_TRUE(motion_blur_applies(blur));
    blur.enabled = false;
    EXPECT_FALSE(motion_blur_applies(blur));
}

TEST(MotionBlurSchedule, TheOrbitMovesByTTimesItsChange) {
    commands::ViewerMotionBlurConfig blur;
    blur.cam_radius_delta = -40.0f;
    blur.cam_phi_delta = 20.0f;
    blur.cam_theta_delta = 8.0f;
    const OrbitPose start{200.0f, 135.0f, 45.0f};
    // A quarter of each change is added: 200 - 40 x 0.25 = 190, 135 + 20 x 0.25 = 140 and 45 + 8 x
    // 0.25 = 47.
    const OrbitPose at = orbit_at(start, blur, 0.25f);
    EXPECT_FLOAT_EQ(at.radius, 190.0f);
    EXPECT_FLOAT_EQ(at.phi_deg, 140.0f);
    EXPECT_FLOAT_EQ(at.theta_deg, 47.0f);
    // Time zero must give back the start pose bit for bit, hence the exact comparisons below.
    const OrbitPose zero = orbit_at(start, blur, 0.0f);
    EXPECT_EQ(zero.radius, start.radius);
    EXPECT_EQ(zero.phi_deg, start.phi_deg);
    EXPECT_EQ(zero.theta_deg, start.theta_deg);
}

}  // namespace
}  // namespace qv::viewer::terrain
