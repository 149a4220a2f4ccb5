// The fixed adjudication scene and what both renderers derive from it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "trace/adjudication/reference_scene.hpp"

namespace qv::trace::adjudication::reference_scene {
namespace {

TEST(ReferenceScene, MetadataFieldsListTheTwentyFourParametersInOrder) {
    const auto fields = metadata_fields(64, 48, 16);
    const std::vector<std::string> names = {
        "cam_origin_x", "cam_origin_y", "cam_origin_z", "cam_look_at_x", "cam_look_at_y", "cam_look_at_z",
        "fov_y_deg",    "exposure",     "sun_dir_x",    "sun_dir_y",     "sun_dir_z",     "sun_intensity",
        "sun_color_r",  "sun_color_g",  "sun_color_b",  "ambient_r",     "ambient_g",     "ambient_b",
        "sky_r",        "sky_g",        "sky_b",        "width",         "height",        "spp"};
    // Must stop the test on a wrong count, because the checks below index the list up to entry 23.
    ASSERT_EQ(fields.size(), 24u);
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(fields[k].first, names[k]);
    EXPECT_EQ(fields[21].second, 64.0);
    EXPECT_EQ(fields[22].second, 48.0);
    EXPECT_EQ(fields[23].second, 16.0);
    // The 32-bit unit direction, widened; not the stored -0.45.
    EXPECT_EQ(fields[8].second, -0.46600231528282166);
    EXPECT_EQ(fields[1].second, static_cast<double>(2.2f));  // widened exactly, not 2.2
    EXPECT_EQ(fields[11].second, static_cast<double>(3.2f));
    EXPECT_EQ(fields[20].second, static_cast<double>(0.7f));
    // The largest 32-bit count has to survive as a double, which holds it exactly. A detour
    // through a float would round it to 4294967296.
    EXPECT_EQ(metadata_fields(1, 1, 4294967295u)[23].second, 4294967295.0);
}

TEST(ReferenceScene, AZeroSunDirectionGivesNonFiniteSunComponents) {
    ReferenceSceneDesc desc = adjudication_scene();
    desc.sun_direction = {0.0f, 0.0f, 0.0f};
    const auto fields = metadata_fields(8, 8, 1, desc);
    // Entries 8 to 10 are the unit sun direction. Dividing a zero vector by its length is 0 / 0,
    // which gives NaN in each component; the raster twin refuses such a scene as not finite. The
    // intensity in entry 11 isn't derived from the direction and stays finite.
    for (std::size_t k : {8u, 9u, 10u}) EXPECT_FALSE(std::isfinite(fields[k].second)) << fields[k].first;
    EXPECT_TRUE(std::isfinite(fields[11].second));
}

TEST(ReferenceScene, TheCameraBasisIsUnitOrthogonalAndLooksDownTheScene) {
    const CameraBasis b = camera_basis();
    const auto dot = [](const Vec3& a, const Vec3& c) { return a[0] * c[0] + a[1] * c[1] + a[2] * c[2]; };
    EXPECT_EQ(b.origin, (Vec3{0.0f, 2.2f, 6.5f}));
    // The look-at point is (0, -1.3, -6.5) away from the origin, a distance of about 6.629, so
    // forward is about (0, -0.196, -0.981): a downward tilt of some 11.3 degrees. With no x part
    // in it, right comes out along +x.
    EXPECT_LT(b.forward[1], 0.0f);
    EXPECT_LT(b.forward[2], 0.0f);
    EXPECT_NEAR(b.right[0], 1.0f, 1e-6f);
    EXPECT_GT(b.up[1], 0.0f);
    for (const Vec3* v : {&b.forward, &b.right, &b.up}) EXPECT_NEAR(dot(*v, *v), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(b.forward, b.right), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(b.forward, b.up), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(b.right, b.up), 0.0f, 1e-6f);
    // forward = (0, -1.3, -6.5) / |.|
    EXPECT_NEAR(b.forward[1] / b.forward[2], 1.3f / 6.5f, 1e-6f);
}

TEST(ReferenceScene, ThePlaneSpansTheHalfExtentWithUpwardTriangles) {
    const auto plane = plane_mesh();
    ASSERT_EQ(plane.positions.size(), 4u);
    EXPECT_EQ(plane.positions[0], (std::array<float, 3>{-40.0f, 0.0f, -40.0f}));
    EXPECT_EQ(plane.positions[1], (std::array<float, 3>{-40.0f, 0.0f, 40.0f}));
    EXPECT_EQ(plane.positions[2], (std::array<float, 3>{40.0f, 0.0f, 40.0f}));
    EXPECT_EQ(plane.positions[3], (std::array<float, 3>{40.0f, 0.0f, -40.0f}));
    // The two triangles share the diagonal from corner 0 to corner 2. Their index order sets which
    // way they face, so swapping two indices of one would turn it over for a renderer that culls
    // back faces.
    ASSERT_EQ(plane.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(plane.normals.empty());
    EXPECT_TRUE(plane.uvs.empty());
    for (std::size_t t = 0; t < 2; ++t) {
        const auto& a = plane.positions[plane.indices[3 * t]];
        const auto& b = plane.positions[plane.indices[3 * t + 1]];
        const auto& c = plane.positions[plane.indices[3 * t + 2]];
        // The cross product of two edges gives the facing. For the first triangle e1 = (0, 0, 80)
        // and e2 = (80, 0, 80), so n = (0, 6400, 0). Every corner has y = 0, which makes the x and
        // z parts exactly zero and allows the equality checks.
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        EXPECT_EQ(n[0], 0.0f);
        EXPECT_GT(n[1], 0.0f);
        EXPECT_EQ(n[2], 0.0f);
    }
}

TEST(ReferenceScene, TheFieldOfViewAndTheEnvironmentComeFromTheScene) {
    // 40 degrees times pi / 180.
    EXPECT_FLOAT_EQ(fov_y_rad(), 0.6981317f);
    const wavefront::ReferenceEnvironment e = environment_raw();
    // These point into e, which therefore has to stay a named local until the loops are done.
    // Ground and sky are equal within each pair, so the miss colour is the same in every
    // direction; the path tracer's test of its top row relies on that.
    const float* vectors[] = {e.env_ground, e.env_sky, e.miss_ground, e.miss_sky};
    const std::array<float, 4> want[] = {{0.4f, 0.48f, 0.62f, 0}, {0.4f, 0.48f, 0.62f, 0}, {0.35f, 0.45f, 0.7f, 0},
                                         {0.35f, 0.45f, 0.7f, 0}};
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(vectors[v][k], want[v][k]);
    const ReferenceSceneDesc& d = adjudication_scene();
    for (int s = 0; s < 3; ++s) EXPECT_EQ(d.spheres[s].center[1], d.spheres[s].radius);  // resting on y = 0
    EXPECT_EQ(d.spheres[3].radius, 0.0f);
}

}  // namespace
}  // namespace qv::trace::adjudication::reference_scene
