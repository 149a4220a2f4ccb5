// The scene camera: the construction block, look-at validation, and the
// render origin that follows a far camera without changing what it sees.
#include "scene/raster/scene_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::scene {
namespace {

// Where the view-projection puts a world point, in normalised device coordinates.
std::array<double, 3> project(const SceneCamera& camera, const foundation::math::DVec3& world) {
    // Both matrices are stored by columns: row r, column c sits at index 4 * c + r, so the
    // translation is at 12 to 14. The point goes in unshifted, as the view takes absolute world
    // coordinates even after the render origin has moved.
    const Mat4& v = camera.view();
    const Mat4& p = camera.proj();
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r) {
        eye[r] = v[r] * world[0] + v[4 + r] * world[1] + v[8 + r] * world[2] + v[12 + r];
    }
    for (int r = 0; r < 4; ++r) clip[r] = p[r] * eye[0] + p[4 + r] * eye[1] + p[8 + r] * eye[2] + p[12 + r] * eye[3];
    // The projection's bottom row makes clip[3] the distance ahead of the eye, so a point level
    // with the eye would divide by zero.
    return {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
}

TEST(SceneCameraTest, ConstructionBlockHoldsTheLookAtFromThreeTwoThree) {
    const SceneCamera camera = SceneCamera::initial(64, 32);
    const GlobalsBlock block = camera.globals(GlobalsParams{});
    // The eye is sqrt(9 + 4 + 9) = 4.690416 from the target, which is the negated z translation in
    // the last column.
    const float view[16] = {0.7071067f, -0.30151132f, 0.6396022f, 0, 0, 0.904534f, 0.42640144f, 0,
                            -0.7071067f, -0.30151132f, 0.6396022f, 0, 0, 0, -4.690416f, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(block[i], view[i], 2e-7f) << i;
    // 1 / tan(22.5 deg), from the 45 degree field of view. The x scale is halved because 64 x 32
    // has an aspect of 2.
    const float f = 2.4142134f;
    EXPECT_NEAR(block[16], f / 2.0f, 1e-6f);
    EXPECT_NEAR(block[21], f, 1e-6f);
    // With near 0.1 and far 100 this is 100 / (0.1 - 100), and block[30] is 0.1 * 100 / (0.1 -
    // 100). Together they map depth to 0 at the near plane and 1 at the far plane.
    EXPECT_NEAR(block[26], -1.001001f, 1e-6f);
    EXPECT_EQ(block[27], -1.0f);
    EXPECT_NEAR(block[30], -0.1001001f, 1e-7f);
    // The ramp's half-span 0.5: heights -0.5 ... 0.5 span the colour ramp.
    const float tail[12] = {0.4472136f, 0.7155418f, 0.5366563f, 1, 1, 0.5f, 1, 0, 1, 1, 0, 15};
    // The view fills floats 0 to 15 and the projection 16 to 31, so the parameters start at 32.
    // The first three are a unit vector, (0.5, 0.8, 0.6) divided by its length.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(block[32 + i], tail[i]) << i;
}

TEST(SceneCameraTest, RefusedCamerasKeepTheMatricesAndSayWhy) {
    struct Case {
        CameraRequest request;
        const char* message;
    };
    CameraRequest colinear{{0, 0, 5}, {0, 0, 0}, {0, 0, 1}, 45, 0.1, 100};
    CameraRequest fov0{{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 0, 0.1, 100};
    CameraRequest fov180{{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 180, 0.1, 100};
    CameraRequest near0{{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 45, 0, 100};
    // The far plane must lie strictly beyond the near one; equal distances would make the
    // projection divide by zero.
    CameraRequest far_at_near{{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 45, 1, 1};
    CameraRequest nan_eye{{NAN, 0, 5}, {0, 0, 0}, {0, 1, 0}, 45, 0.1, 100};
    for (const Case& c : {Case{colinear, "up vector must not be colinear with view direction"},
                          Case{fov0, "fovy_deg must be finite and in (0, 180)"},
                          Case{fov180, "fovy_deg must be finite and in (0, 180)"},
                          Case{near0, "znear must be finite and > 0"},
                          Case{far_at_near, "zfar must be finite and > znear"},
                          Case{nan_eye, "eye/target/up components must be finite"}}) {
        SceneCamera camera = SceneCamera::initial(32, 32);
        // A copy, so that a change made by place would show in the comparison below.
        const Mat4 before = camera.view();
        auto refused = camera.place(c.request, 32, 32);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(), c.message);
        EXPECT_EQ(camera.view(), before);
    }
}

TEST(SceneCameraTest, SameCameraAsConstructionGivesTheSameMatrices) {
    SceneCamera camera = SceneCamera::initial(40, 40);
    const SceneCamera initial = camera;
    // These are the construction values, and the matrices must match bit for bit, not just
    // closely.
    ASSERT_TRUE(camera.place({{3, 2, 3}, {0, 0, 0}, {0, 1, 0}, 45.0, 0.1, 100.0}, 40, 40).ok());
    EXPECT_EQ(camera.view(), initial.view());
    EXPECT_EQ(camera.proj(), initial.proj());
}

TEST(SceneCameraTest, OriginMovesOnlyBeyondTheRebaseDistanceAndTheViewStaysTrue) {
    SceneCamera kept = SceneCamera::initial(32, 32);
    // An eye exactly 1000 from the origin does not move it; the limit has to be exceeded, as
    // 1000.5 does below.
    ASSERT_TRUE(kept.place({{1000.0, 0, 0}, {990.0, 0, 0}, {0, 1, 0}, 60, 0.1, 100}, 32, 32).ok());
    EXPECT_EQ(kept.render_origin(), (foundation::math::DVec3{0, 0, 0}));

    SceneCamera moved = SceneCamera::initial(32, 32);
    ASSERT_TRUE(moved.place({{1000.5, 0, 0}, {990.5, 0, 0}, {0, 1, 0}, 60, 0.1, 100}, 32, 32).ok());
    // The new origin is the eye itself, not a point rounded to some step.
    EXPECT_EQ(moved.render_origin(), (foundation::math::DVec3{1000.5, 0, 0}));
    // The point straight ahead lands in the centre; one 2 units up and 10
    // ahead lands where tan(30 deg) puts it.
    const auto ahead = project(moved, {990.5, 0, 0});
    EXPECT_NEAR(ahead[0], 0.0, 1e-5);
    EXPECT_NEAR(ahead[1], 0.0, 1e-5);
    const auto above = project(moved, {990.5, 2.0, 0});
    // 2 up over 10 ahead is 0.2, and dividing by tan(30 deg) gives about 0.346. The square target
    // keeps aspect out of it.
    EXPECT_NEAR(above[1], 0.2 / std::tan(30.0 * M_PI / 180.0), 1e-4);
}

TEST(SceneCameraTest, OriginMovesEvenWhenTheCameraIsThenRefused) {
    SceneCamera camera = SceneCamera::initial(32, 32);
    const Mat4 before = camera.view();
    // Eye and target coincide, so there is no view direction and the camera is refused. The origin
    // has moved by then, which means that after a refusal the origin and the matrices can belong
    // to different requests.
    ASSERT_FALSE(camera.place({{2000, 0, 0}, {2000, 0, 0}, {0, 1, 0}, 45, 0.1, 100}, 32, 32).ok());
    EXPECT_EQ(camera.render_origin(), (foundation::math::DVec3{2000, 0, 0}));
    EXPECT_EQ(camera.view(), before);
}

TEST(SceneCameraTest, GlobalsFloorTheCoarseFactorAndSkirtDepth) {
    GlobalsParams params;
    params.coarse_factor = 0.25f;
    params.skirt_depth = -3.0f;
    params.h_min = -2.0f;
    params.h_max = 6.0f;
    params.palette_index = 3;
    const GlobalsBlock block = SceneCamera::initial(8, 8).globals(params);
    // These indices continue the layout after the two matrices: 37 is the half-span, 39 the
    // palette index, 41 the coarse factor raised from 0.25 to 1, and 42 the skirt depth raised
    // from -3 to 0.
    EXPECT_EQ(block[37], 4.0f);  // the half-span of -2 ... 6
    EXPECT_EQ(block[39], 3.0f);
    EXPECT_EQ(block[41], 1.0f);
    EXPECT_EQ(block[42], 0.0f);
}

}  // namespace
}  // namespace qv::scene
