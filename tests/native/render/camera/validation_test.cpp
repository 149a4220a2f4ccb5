// The shared camera check used by the renderers' camera setters.
#include <gtest/gtest.h>

#include <limits>

#include "render/camera/validation.hpp"
#include "render/camera/view.hpp"

namespace qv::render::camera::validation {
namespace {

// An empty string stands for success, so an input accepted by mistake shows up as a mismatch with
// the expected message.
std::string error_of(const Result<void>& r) { return r.ok() ? "" : r.error().message(); }

TEST(ValidateCameraParams, AcceptsAnOrdinaryCamera) {
    EXPECT_TRUE(validate_camera_params({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 45.0f, 0.1f, 100.0f).ok());
}

TEST(ValidateCameraParams, ChecksInOrder) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The field of view and both planes are invalid as well, which proves that the vectors are
    // tested for finiteness first.
    EXPECT_EQ(error_of(validate_camera_params({0, 0, 5}, {0, 0, 0}, {0, kNaN, 0}, 0.0f, 0.0f, 0.0f)),
              "eye/target/up components must be finite");
    // Colinearity is reported before a bad field of view.
    EXPECT_EQ(error_of(validate_camera_params({0, 0, 5}, {0, 0, 0}, {0, 0, 2}, 0.0f, 0.1f, 1.0f)),
              "up vector must not be colinear with view direction");
    // With eye and target equal the view direction has no length, so its cross product with any up
    // vector is zero and the colinearity message covers this case too.
    EXPECT_EQ(error_of(validate_camera_params({0, 0, 5}, {0, 0, 5}, {0, 1, 0}, 45.0f, 0.1f, 1.0f)),
              "up vector must not be colinear with view direction");
    // The upper end is excluded, as in the perspective matrix.
    EXPECT_EQ(error_of(validate_camera_params({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 180.0f, 0.1f, 1.0f)),
              "fovy_deg must be finite and in (0, 180)");
    EXPECT_EQ(error_of(validate_camera_params({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 45.0f, -0.1f, 1.0f)),
              "znear must be finite and > 0");
    EXPECT_EQ(error_of(validate_camera_params({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 45.0f, 1.0f, 0.5f)),
              "zfar must be finite and > znear");
}

TEST(ValidateCameraParams, ColinearityThresholdIsLooserThanTheViews) {
    // sin² of the angle between up and the view direction: 1e-7 passes the
    // double-precision view (1e-12) but not this single-precision check (1e-6).
    const float tilt = 3.1622776e-4f;
    // For a small tilt sin² is close to tilt² = (3.1622776e-4)² = 1e-7, between the two limits.
    // Passing the view is therefore no guarantee of passing this check, so the two are not
    // interchangeable.
    EXPECT_TRUE(anchored_view({0, 0, 0}, {0, 0, -1}, {0, tilt, -1}).ok());
    EXPECT_EQ(error_of(validate_camera_params({0, 0, 0}, {0, 0, -1}, {0, tilt, -1}, 45.0f, 0.1f, 1.0f)),
              "up vector must not be colinear with view direction");
}

TEST(ValidateFar, RefusesNonFiniteAndNotBeyondNear) {
    // The far plane is the first argument and the near plane the second; swapped, this call would
    // be refused.
    EXPECT_TRUE(validate_far(2.0f, 1.0f).ok());
    EXPECT_EQ(error_of(validate_far(1.0f, 1.0f)), "zfar must be finite and > znear");
    // Infinity is greater than 1, so only the finiteness test can refuse it.
    EXPECT_EQ(error_of(validate_far(std::numeric_limits<float>::infinity(), 1.0f)), "zfar must be finite and > znear");
    EXPECT_EQ(error_of(validate_far(std::numeric_limits<float>::quiet_NaN(), 1.0f)), "zfar must be finite and > znear");
}

}  // namespace
}  // namespace qv::render::camera::validation
