// The point cloud's CPU rules: the stride of the point budget, colour-mode
// names, and a parameter change checked before it is stored.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "viewer/pointcloud/cloud_camera.hpp"
#include "viewer/pointcloud/cloud_load.hpp"
#include "viewer/pointcloud/color_mode.hpp"

namespace qv::viewer::pointcloud {
namespace {

// A file constant rather than a local, so the captureless lambdas below can use it and still
// convert to plain function pointers.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The stride is count / budget in whole numbers and never less than 1. For 1000 points and a
// budget of 300 it is 3, and since the remainder is dropped, reading every third point gives
// somewhat more than 300. With 999 the quotient is already 1, and an empty file gives 1 rather
// than 0.
TEST(PointBudget, StrideIsTheIntegerQuotientWhenTheFileHasMorePoints) {
    struct Case {
        std::uint64_t count, budget, stride;
    };
    for (const Case& c : {Case{1000, 300, 3}, Case{1000, 5000, 1}, Case{1000, 1000, 1}, Case{1000, 999, 1},
                          Case{1000, 1, 1000}, Case{0, 5, 1}})
        EXPECT_EQ(point_stride(c.count, c.budget), c.stride) << c.count << " / " << c.budget;
}

TEST(PointBudget, AZeroBudgetIsRefusedBeforeTheFileIsOpened) {
    // The path does not exist, so an attempt to open it would give a different error. The
    // parameter text shows that the budget was checked first.
    auto loaded = read_point_records("/nonexistent/never-opened.las", 0);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "invalid point-cloud load parameters");
}

TEST(ColorModes, NamesAreComparedWholeWithoutAsciiCase) {
    struct Case {
        const char* text;
        ColorMode mode;
    };
    // Unknown text falls back to Elevation instead of failing. That covers the empty string and
    // "rgb " too, whose trailing blank is not trimmed.
    for (const Case& c : {Case{"rgb", ColorMode::Rgb}, Case{"RGB", ColorMode::Rgb}, Case{"INTENSITY", ColorMode::Intensity},
                          Case{"height", ColorMode::Elevation}, Case{"rgb ", ColorMode::Elevation},
                          Case{"", ColorMode::Elevation}})
        EXPECT_EQ(parse_color_mode(c.text), c.mode) << c.text;
    EXPECT_EQ(color_mode_name(ColorMode::Intensity), "Intensity");
}

TEST(CloudSettings, ChangesAreLimitedThenChecked) {
    const CloudSettings current;
    const foundation::math::DVec3 center{0.0, 0.0, 0.0};
    const camera::RenderFrameAnchor anchor;
    // Each call starts again from the same default settings, so no change carries over into the
    // next one.
    auto change = [&](commands::cmd::SetPointCloudParams p) { return apply_settings_change(current, p, center, 100.0f, anchor); };

    commands::cmd::SetPointCloudParams theta;
    theta.theta = 3.0f;
    auto limited = change(theta);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->theta, 1.5f);
    // Fields that the command leaves unset keep their current value.
    EXPECT_EQ(limited->point_size, current.point_size);

    commands::cmd::SetPointCloudParams tiny;
    tiny.point_size = 0.1f;
    // The lower limit for the point size is 0.5, so 0.1 is raised and not refused.
    EXPECT_EQ(change(tiny)->point_size, 0.5f);

    // A NaN survives the limits and is refused, rather than becoming a limit.
    for (auto set : {+[](commands::cmd::SetPointCloudParams& p) { p.radius = kNaN; },
                     +[](commands::cmd::SetPointCloudParams& p) { p.theta = kNaN; },
                     +[](commands::cmd::SetPointCloudParams& p) { p.point_size = 0.0f; }}) {
        // A fresh command for each setter, so exactly one field is bad. A point size of 0 is
        // refused as well, unlike the 0.1 above.
        commands::cmd::SetPointCloudParams p;
        set(p);
        auto refused = change(p);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "invalid point-cloud parameter");
    }
}

TEST(CloudSettings, TheEyeIsTheFrameCameraOfTheCloud) {
    // Yaw 0, pitch 0: straight out along +x at 2 x max(extent, 100) x radius.
    const foundation::math::DVec3 eye = orbit_eye({10.0, 20.0, 30.0}, 50.0f, 0.0f, 0.0f, 1.5f);
    // The extent of 50 is below the floor of 100, so the distance is 2 x 100 x 1.5 = 300. Without
    // the floor it would be 150.
    EXPECT_EQ(eye[0], 10.0 + 300.0);
    EXPECT_EQ(eye[1], 20.0);
    EXPECT_EQ(eye[2], 30.0);
}

}  // namespace
}  // namespace qv::viewer::pointcloud
