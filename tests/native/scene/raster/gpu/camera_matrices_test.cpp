// Projection × view and the eye point taken back out of the view matrix.
#include "scene/raster/gpu/camera_matrices.hpp"

#include <gtest/gtest.h>

namespace qv::scene {
namespace {

TEST(CameraMatricesTest, EyeIsRecoveredFromTheViewAndTheProductMapsTheTargetToTheCentre) {
    for (const foundation::math::DVec3& eye : {foundation::math::DVec3{3.0, 2.0, 3.0}, foundation::math::DVec3{0.5, 8.0, 0.25}, foundation::math::DVec3{-5.0, 1.0, 4.0}}) {
        SceneCamera camera = SceneCamera::initial(64, 32);
        CameraRequest request;
        request.eye = eye;
        request.target = {0.0, 0.5, 0.0};
        ASSERT_TRUE(camera.place(request, 64, 32));
        const auto got = eye_position(camera);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], eye[i], 1e-5) << i;
        // The target lands in the middle of the image.
        const Mat4 m = view_projection(camera);
        const float x = m[12] + m[4] * 0.5f, y = m[13] + m[5] * 0.5f, w = m[15] + m[7] * 0.5f;
        EXPECT_NEAR(x / w, 0.0f, 1e-5);
        EXPECT_NEAR(y / w, 0.0f, 1e-5);
    }
}

}  // namespace
}  // namespace qv::scene
