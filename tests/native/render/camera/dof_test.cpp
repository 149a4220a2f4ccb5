// Thin-lens optics: values and the order of the input checks.
#include <gtest/gtest.h>

#include "render/camera/support.hpp"

#include <cmath>
#include <limits>

#include "render/camera/dof.hpp"

namespace qv::render::camera::dof {
namespace {

using testing::error_of;

TEST(Dof, ApertureAndFStopAreReciprocals) {
    // Halves and doubles are exact in binary floating point, so 1 / 2.0 = 0.5 and 1 / 0.5 = 2.0
    // can be compared without a tolerance.
    EXPECT_EQ(*f_stop_to_aperture(2.0f), 0.5f);
    EXPECT_EQ(*aperture_to_f_stop(0.5f), 2.0f);
    // NaN fails every ordered comparison and infinity passes "> 0", so each needs the finiteness
    // part of the check; zero and -1 need the sign part.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(error_of(f_stop_to_aperture(bad)), "f_stop must be finite and > 0");
        EXPECT_EQ(error_of(aperture_to_f_stop(bad)), "aperture must be finite and > 0");
    }
}

TEST(Dof, HyperfocalDistance) {
    const auto h = hyperfocal_distance(50.0f, 2.0f);
    ASSERT_TRUE(h.ok());
    // f * f / (c * N) + f with the default circle of confusion 0.03: 2500 / 0.06 + 50 = 41716.67.
    // Exact equality holds only while both sides do the same float operations in the same order.
    EXPECT_EQ(*h, 50.0f * 50.0f / (0.03f * 2.0f) + 50.0f);
    EXPECT_NEAR(*h, 41716.67f, 0.01f);
    EXPECT_EQ(error_of(hyperfocal_distance(50.0f, 2.0f, 0.0f)), "circle_of_confusion must be finite and > 0");
}

TEST(Dof, SharpRange) {
    const auto range = depth_of_field_range(50.0f, 2.0f, 5000.0f);
    ASSERT_TRUE(range.ok());
    // With H = 41716.67 from the test above, near is H * s / (H + (s - f)) = 41716.67 * 5000 /
    // 46666.67 = 4469.6, and far has H - (s - f) = 36766.67 below the line, giving 5673.2.
    EXPECT_NEAR(range->near, 4469.6f, 0.1f);
    EXPECT_NEAR(range->far, 5673.2f, 0.1f);
    // 50000 lies past the hyperfocal distance, where H - (s - f) turns negative; far must then be
    // infinity and not a negative distance.
    const auto beyond = depth_of_field_range(50.0f, 2.0f, 50000.0f);
    ASSERT_TRUE(beyond.ok());
    EXPECT_TRUE(std::isfinite(beyond->near));
    EXPECT_TRUE(std::isinf(beyond->far));
    // Focus distance is checked before the f-stop.
    EXPECT_EQ(error_of(depth_of_field_range(50.0f, 0.0f, -1.0f)), "focus_distance must be finite and > 0");
}

TEST(Dof, CircleOfConfusion) {
    const auto c = circle_of_confusion(10.0f, 50.0f, 0.5f, 5.0f);
    ASSERT_TRUE(c.ok());
    // aperture * f * |d - s| / ((f + s) * d) * sensor size: 0.5 * 50 * 5 / (55 * 10) * 36 =
    // 8.1818, with 36 as the default sensor size.
    EXPECT_NEAR(*c, 8.1818f, 1e-3f);
    EXPECT_EQ(*circle_of_confusion(5.0f, 50.0f, 0.5f, 5.0f), 0.0f);
    // (f + s) d below 0.001.
    EXPECT_EQ(*circle_of_confusion(0.01f, 0.01f, 0.5f, 0.02f), 0.0f);
    // Depth and focal length are both zero here, so the message also fixes that depth is checked
    // first.
    EXPECT_EQ(error_of(circle_of_confusion(0.0f, 0.0f, 0.5f, 5.0f)), "depth must be finite and > 0");
    EXPECT_EQ(error_of(circle_of_confusion(1.0f, 50.0f, 0.5f, 5.0f, -36.0f)), "sensor_size must be finite and > 0");
}

TEST(Dof, ParamsCheckInOrder) {
    const auto p = make_params(0.1f, 10.0f, 50.0f, true, 3.0f);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p->auto_focus);
    // The third argument and the speed are zero as well; the focus distance is the one reported.
    EXPECT_EQ(error_of(make_params(0.1f, 0.0f, 0.0f, false, 0.0f)), "focus_distance must be finite and > 0");
    EXPECT_EQ(error_of(make_params(0.1f, 1.0f, 50.0f, false, 0.0f)), "auto_focus_speed must be finite and > 0");
    // The smallest positive float is accepted: the bound is strictly zero, with no epsilon.
    EXPECT_TRUE(make_params(std::numeric_limits<float>::denorm_min(), 1.0f, 1.0f, false, 1.0f).ok());
}

}  // namespace
}  // namespace qv::render::camera::dof
