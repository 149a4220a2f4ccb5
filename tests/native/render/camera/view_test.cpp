// The anchored look-at view and the combined view-projection.
#include <gtest/gtest.h>

#include "render/camera/support.hpp"

#include <cmath>
#include <limits>

#include "render/camera/view.hpp"

namespace qv::render::camera {
namespace {

using testing::error_of;

TEST(AnchoredView, LooksDownMinusZ) {
    const auto view = anchored_view({0.0, 0.0, 5.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    ASSERT_TRUE(view.ok());
    // With the eye on +z and up along y the camera axes coincide with the world axes, so the
    // rotation part is the exact identity.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(view->at(r, c), r == c ? 1.0f : 0.0f) << r << c;
    // The origin lies 5 in front of the eye, and in front is negative z in view space.
    EXPECT_EQ(view->at(2, 3), -5.0f);
    EXPECT_EQ(view->at(3, 3), 1.0f);
}

TEST(AnchoredView, MapsTheTargetInFrontOfTheCamera) {
    const auto view = anchored_view({3.0, 4.0, -2.0}, {-1.0, 0.5, 7.0}, {0.0, 1.0, 0.0});
    ASSERT_TRUE(view.ok());
    const float x = -1.0f, y = 0.5f, z = 7.0f;
    // The target minus the eye is (-4, -3.5, 9), so the distance is sqrt(16 + 12.25 + 81) = 10.45.
    const float distance = std::sqrt(16.0f + 3.5f * 3.5f + 81.0f);
    // The target must fall on the view axis: x and y vanish, and all of the distance goes into -z.
    EXPECT_NEAR(view->at(0, 0) * x + view->at(0, 1) * y + view->at(0, 2) * z + view->at(0, 3), 0.0f, 1e-5f);
    EXPECT_NEAR(view->at(1, 0) * x + view->at(1, 1) * y + view->at(1, 2) * z + view->at(1, 3), 0.0f, 1e-5f);
    EXPECT_NEAR(view->at(2, 0) * x + view->at(2, 1) * y + view->at(2, 2) * z + view->at(2, 3), -distance, 1e-4f);
}

TEST(AnchoredView, FarEyesAnchorAtTheEye) {
    const auto far = anchored_view({2000.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    ASSERT_TRUE(far.ok());
    // Once the eye is its own anchor the translation is zero, so this matrix expects positions
    // given relative to the eye, not world positions.
    EXPECT_EQ(far->at(0, 3), 0.0f);
    EXPECT_EQ(far->at(1, 3), 0.0f);
    EXPECT_EQ(far->at(2, 3), 0.0f);
    EXPECT_EQ(far->at(3, 3), 1.0f);
    // Exactly at the radius the origin stays the anchor.
    const auto edge = anchored_view({1000.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    ASSERT_TRUE(edge.ok());
    // The usual translation is still present at 1000, so the switch to the eye happens only
    // strictly beyond that radius.
    EXPECT_EQ(edge->at(2, 3), -1000.0f);
}

TEST(AnchoredView, FarEyesKeepPrecisionForNearbyTargets) {
    // Half a unit apart at 10^7 units out: single precision could not hold
    // the two positions apart in world space.
    const auto view = anchored_view({1e7, 0.0, 0.0}, {1e7 + 0.5, 0.0, 0.0}, {0.0, 1.0, 0.0});
    // Floats near 10^7 are 1 apart, so 1e7 + 0.5 would round back to 1e7 and the view direction
    // would become zero, which is refused. The subtraction has to happen in double before anything
    // is narrowed.
    ASSERT_TRUE(view.ok());
    // The third row holds the negated view direction, here -(1, 0, 0).
    EXPECT_EQ(view->at(2, 0), -1.0f);  // looks along +x
}

TEST(AnchoredView, Refusals) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const char* colinear = "up vector must not be colinear with view direction";
    // Three ways to a zero cross product share one message: up parallel to the view direction, up
    // of zero length, and eye equal to target.
    EXPECT_EQ(error_of(anchored_view({0, 0, 5}, {0, 0, 0}, {0, 0, 1})), colinear);
    EXPECT_EQ(error_of(anchored_view({0, 0, 5}, {0, 0, 0}, {0, 0, 0})), colinear);
    EXPECT_EQ(error_of(anchored_view({1, 2, 3}, {1, 2, 3}, {0, 1, 0})), colinear);
    // NaN and infinity are caught by their own check, with a message that differs from the
    // colinear one.
    EXPECT_EQ(error_of(anchored_view({kNaN, 0, 5}, {0, 0, 0}, {0, 1, 0})), "eye/target/up components must be finite");
    EXPECT_EQ(error_of(anchored_view({0, 0, 5}, {0, 0, 0}, {0, kInf, 0})), "eye/target/up components must be finite");
}

TEST(ViewProjection, IsProjectionTimesViewWithProjectionChecksFirst) {
    const DVec3 eye{1.0, 2.0, 3.0}, target{0.0, 0.0, 0.0}, up{0.0, 1.0, 0.0};
    const auto vp = view_projection(eye, target, up, 50.0f, 1.25f, 0.1f, 100.0f, "gl");
    const auto p = checked_perspective(50.0f, 1.25f, 0.1f, 100.0f, "gl");
    const auto v = anchored_view(eye, target, up);
    ASSERT_TRUE(vp.ok() && p.ok() && v.ok());
    // Exact equality requires the same factors in the same order: with column vectors the view on
    // the right is applied first, then the projection.
    EXPECT_EQ(vp->m, (*p * *v).m);

    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Both the eye and the field of view are bad here, and the projection's message wins; the next
    // call repairs the angle, so the eye is reported.
    EXPECT_EQ(error_of(view_projection({kNaN, 0, 0}, target, up, 0.0f, 1.0f, 0.1f, 10.0f)),
              "fovy_deg must be finite and in (0, 180)");
    EXPECT_EQ(error_of(view_projection({kNaN, 0, 0}, target, up, 60.0f, 1.0f, 0.1f, 10.0f)),
              "eye/target/up components must be finite");
}

}  // namespace
}  // namespace qv::render::camera
