// The camera-relative frame and the general camera: number texts of the
// frame errors, the rebase rule, the check of one world point, mode
// switches that keep the eye, and the view-projection of a degenerate
// viewport.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "viewer/camera/camera_controller.hpp"
#include "viewer/camera/frame_anchor.hpp"
#include "viewer/camera/frame_camera.hpp"

namespace qv::viewer::camera {
namespace {

// Whole numbers carry no trailing ".0", and 1e21 is written out in full with its 21 zeros.
TEST(PlainDecimal, ShortestRoundTripWithoutExponent) {
    EXPECT_EQ(plain_decimal(1000000.0), "1000000");
    EXPECT_EQ(plain_decimal(1500000.25), "1500000.25");
    EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
    EXPECT_EQ(plain_decimal(0.1), "0.1");
}

TEST(RebaseRule, StrictlyBeyondTheDistanceAndNeverToNonFinitePoints) {
    // The default anchor sits at zero with a rebase distance of 1000. A point at exactly 1000
    // keeps it, and one at 1000.0001 becomes the new origin itself.
    const RenderFrameAnchor origin;
    EXPECT_EQ(prospective_anchor(origin, {1000.0, 0.0, 0.0}).origin, (foundation::math::DVec3{0.0, 0.0, 0.0}));
    EXPECT_EQ(prospective_anchor(origin, {1000.0001, 0.0, 0.0}).origin, (foundation::math::DVec3{1000.0001, 0.0, 0.0}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The y value alone would be far enough to move the anchor, but the NaN in x keeps the old
    // one.
    EXPECT_EQ(prospective_anchor(origin, {nan, 5000.0, 0.0}).origin, (foundation::math::DVec3{0.0, 0.0, 0.0}));
    // A moved anchor carries its rebase distance along, so the next decision uses the same limit.
    EXPECT_EQ(prospective_anchor(origin, {5000.0, 0.0, 0.0}).rebase_distance, 1000.0);
}

TEST(PoseCheck, AnOverflowingResidualFails) {
    // The value is finite, so a test for NaN and infinity alone would let it pass; the residual
    // check has to catch it and name the target.
    const double big = std::numeric_limits<double>::max();
    auto checked = validate_camera_pose({}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {big, 0.0, 0.0});
    ASSERT_TRUE(std::holds_alternative<CameraFrameError>(checked));
    EXPECT_EQ(std::get<CameraFrameError>(checked).role, CoordRole::Target);
}

TEST(FramePointCheck, PerAxisResidualAgainstTheAnchorAndNonFinitePoints) {
    const double inf = std::numeric_limits<double>::infinity();
    const RenderFrameAnchor anchor{{5000.0, 0.0, -5000.0}};
    struct Case {
        foundation::math::DVec3 point;
        const char* error;  // nullptr: accepted
    };
    // Residuals are point minus anchor, and the bound of 1000000 is inclusive: 1005000 - 5000 is
    // accepted, while half a unit more is refused. The third point is 800000 away on every axis,
    // about 1385641 in a straight line, and passes because each axis is tested on its own.
    const Case cases[] = {
        {{1005000.0, 0.0, -5000.0}, nullptr},
        {{5000.0, -1000000.0, -5000.0}, nullptr},
        {{805000.0, 800000.0, 795000.0}, nullptr},
        {{1005000.5, 0.0, -5000.0}, "out_of_render_frame_residual: role=Content residual=1000000.5 bound=1000000"},
        {{5000.0, 0.0, inf}, "non_finite_world_coordinate: role=Content"},
    };
    for (const Case& c : cases) {
        const auto error = check_frame_point(anchor, CoordRole::Content, c.point);
        if (!c.error) {
            EXPECT_FALSE(error) << error->text();
        } else {
            // Stops the test before the empty optional would be dereferenced on the next line.
            ASSERT_TRUE(error) << c.error;
            EXPECT_EQ(error->text(), c.error);
        }
    }
    // The role passed in is only carried into the error, so the caller can tell which point
    // failed.
    EXPECT_EQ(check_frame_point(anchor, CoordRole::Eye, {inf, 0.0, 0.0})->role, CoordRole::Eye);
}

void expect_near(const foundation::math::DVec3& a, const foundation::math::DVec3& b) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-4) << "component " << i;
}

TEST(CameraController, LookAtAndModeSwitchesKeepTheEye) {
    // The eyes lie on different sides of the target (1, 1, 1): the second is below it, and the
    // third is above it with a smaller z, so a sign error in either angle would show.
    for (const foundation::math::DVec3 eye : {foundation::math::DVec3{0.0, 0.0, 5.0}, foundation::math::DVec3{3.0, -2.0, 7.0}, foundation::math::DVec3{-4.0, 6.0, -1.0}}) {
        CameraController c;
        // The call returns an error value, so false means that the pose was accepted.
        ASSERT_FALSE(c.set_look_at({}, eye, {1.0, 1.0, 1.0}, {0.0f, 1.0f, 0.0f}));
        expect_near(c.pose().eye, eye);
        c.set_mode(CameraMode::Fps);
        expect_near(c.pose().eye, eye);
        c.set_mode(CameraMode::Orbit);
        expect_near(c.pose().eye, eye);
        // The target must survive the detour through Fps as well, which requires the distance
        // between eye and target to be kept or restored.
        expect_near(c.pose().target, {1.0, 1.0, 1.0});
    }
}

TEST(CameraController, SwitchingToTheCurrentModeChangesNothing) {
    CameraController c;
    // A copy taken before the switch. The eye is then compared exactly, not within a tolerance, so
    // even a rounding change from recomputing it would fail.
    const CameraPose before = c.pose();
    c.set_mode(CameraMode::Orbit);
    EXPECT_EQ(c.pose().eye, before.eye);
    EXPECT_EQ(c.mode, CameraMode::Orbit);
}

TEST(FrameCamera, ZeroHeightUsesTheWidthAsAspect) {
    FrameCamera camera;
    camera.eye = {0.0, 0.0, 5.0};
    camera.target = {0.0, 0.0, 0.0};
    // A height of 0 must not be used as a divisor. The result has to match a height of 1, an
    // aspect of 200 / 1 = 200, and contain no infinity or NaN.
    const foundation::math::Mat4 flat = camera.view_projection(200, 0);
    const foundation::math::Mat4 one = camera.view_projection(200, 1);
    EXPECT_EQ(flat, one);
    for (float v : flat) EXPECT_TRUE(std::isfinite(v));
}

TEST(FrameCamera, TerrainCamerasRebaseOnTheGroundPoint) {
    FrameCamera camera;
    camera.role = FrameCameraRole::Terrain;
    camera.target = {10.0, 2000000.0, -3.0};
    // The height of 2000000 is replaced by 0 while x and z are kept, so moving the target straight
    // up or down does not change the point used for rebasing.
    EXPECT_EQ(camera.rebase_point(), (foundation::math::DVec3{10.0, 0.0, -3.0}));
}

}  // namespace
}  // namespace qv::viewer::camera
