// Frustum culling of a cloud: which points a view-projection keeps, in
// source order with their indices, as anchor-relative instances.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/pointcloud/frustum_cull.hpp"
#include "viewer/pointcloud/instances.hpp"

namespace qv::viewer::pointcloud {
namespace {

// A camera at the origin looking down -z: 90 degrees vertical field of
// view, square, near 1, far 100, depth 0 to 1.
foundation::math::Mat4 looking_down_minus_z() {
    const float near = 1.0f, far = 100.0f, q = far / (near - far);
    return foundation::math::Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, -1, 0, 0, q * near, 0};
}

PointRecord at(double x, double y, double z) {
    PointRecord r;
    r.position = {x, y, z};
    return r;
}

TEST(FrustumCull, KeepsOnlyPointsInsideTheViewVolumeInSourceOrder) {
    // The anchor shifts everything by (1000, 0, 0): the points are relative to it.
    const foundation::math::DVec3 anchor{1000.0, 0.0, 0.0};
    const std::vector<PointRecord> records = {
        at(1000.0, 0.0, -10.0),   // 0: straight ahead
        at(1000.0, 0.0, 10.0),    // 1: behind the camera
        at(1020.0, 0.0, -10.0),   // 2: right of the 45-degree edge
        at(1009.0, -9.0, -10.0),  // 3: just inside the corner
        at(1000.0, 0.0, -0.5),    // 4: before the near plane
        at(1000.0, 0.0, -200.0),  // 5: past the far plane
        at(1000.0, 5.0, -50.0),   // 6: ahead, far
    };
    const CulledPoints kept = cull_to_frustum(records, anchor, looking_down_minus_z());
    EXPECT_EQ(kept.indices, (std::vector<std::uint32_t>{0, 3, 6}));
    ASSERT_EQ(kept.instances.size(), 3 * kInstanceFloats);
    EXPECT_EQ(kept.instances[kInstanceFloats + 0], 9.0f);
    EXPECT_EQ(kept.instances[kInstanceFloats + 1], -9.0f);
    EXPECT_EQ(kept.instances[2 * kInstanceFloats + 2], -50.0f);
}

TEST(FrustumCull, ACloudWhollyBehindTheCameraKeepsNothing) {
    const std::vector<PointRecord> records = {at(0, 0, 5), at(1, 1, 20), at(-3, 2, 1)};
    const CulledPoints kept = cull_to_frustum(records, {0.0, 0.0, 0.0}, looking_down_minus_z());
    EXPECT_TRUE(kept.indices.empty());
    EXPECT_TRUE(kept.instances.empty());
}

TEST(FrustumCull, TheClipVolumeIncludesItsBoundsAndRefusesNaN) {
    EXPECT_TRUE(inside_clip_volume({1.0f, -1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(inside_clip_volume({0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_FALSE(inside_clip_volume({0.0f, 0.0f, -0.001f, 1.0f}));
    EXPECT_FALSE(inside_clip_volume({0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(inside_clip_volume({std::nanf(""), 0.0f, 0.5f, 1.0f}));
}

}  // namespace
}  // namespace qv::viewer::pointcloud
