// The light passes' frame block: the camera's position and a depth sample
// taken back to the world point it came from; a singular camera leaves
// the identity rather than non-numbers.
#include "scene/lights/frame_reconstruction.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::scene::lights::frame_reconstruction_test {
namespace {

TEST(FrameReconstructionTest, RebuildsTheCameraAndItsPoints) {
    const Mat4 view = look_at_any_up({2, 6, 4}, {0, 0, 0}, {0, 1, 0});
    const Mat4 proj = perspective(1.0f, 1.0f, 0.5f, 60.0f);
    const FrameReconstruction frame = frame_reconstruction(view, proj, 3, 512);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(frame.camera_position[k], (Vec3{2, 6, 4})[k], 1e-5f);
    EXPECT_EQ(frame.shadow_layers, 3u);
    EXPECT_EQ(frame.shadow_map_size, 512.0f);

    const Vec4 world{1.5f, 0.0f, -0.5f, 1.0f};
    const Vec4 clip = transform(multiply(proj, view), world);
    const Vec4 back =
        transform(frame.inv_view_proj, {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3], 1.0f});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k] / back[3], world[k], 1e-4f);
}

TEST(FrameReconstructionTest, SingularCameraKeepsTheIdentity) {
    Mat4 flat = kIdentity;
    flat[5] = 0;  // collapses y
    const FrameReconstruction frame = frame_reconstruction(flat, kIdentity, 0, 1);
    EXPECT_EQ(frame.inv_view_proj, kIdentity);
    EXPECT_EQ(frame.camera_position, (Vec4{0, 0, 0, 1}));
    for (float v : frame.inv_view_proj) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace qv::scene::lights::frame_reconstruction_test
