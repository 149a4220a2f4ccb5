// A loaded DEM's starting values, its parameter line, the uniform block of
// the basic pipeline and the camera check.
#include "viewer/terrain/terrain_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "viewer/terrain/dem_fixtures.hpp"
#include "viewer/terrain/terrain_uniforms.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::dem_fixture;

// The fixture ramp 100 + row + column: range 100 to 226.
TerrainValues loaded(const char* name) {
    auto footprint = preflight_terrain_path(dem_fixture(name));
    EXPECT_TRUE(footprint);
    // The heights are left empty and the range is handed in directly; 6 and 1 are the index count
    // and the generation that the load test reads back.
    return loaded_terrain_values(std::move(*footprint), {}, HeightRange{100.0f, 226.0f}, 6, 1);
}

// The target is the origin plus half the span, at half the relief, and the radius is 1.5 times the
// span. For north_up that is 500000 + 320, (226 - 100) / 2 = 63, -4600000 + 320 and 640 x 1.5 =
// 960.
TEST(TerrainValues, ALoadOrbitsTheMiddleOfItsFootprintAndPrintsItsParameters) {
    ASSERT_TRUE(testing::dem_fixtures_written());
    const struct {
        const char* name;
        std::array<double, 3> target;
        float radius;
        const char* params;
    } cases[] = {
        {"no_transform", {32.0, 63.0, 32.0}, 96.0f,
         "phi=135.0 theta=45.0 radius=96 fov=55.0 target=(32.0, 63.0, 32.0) | sun_az=135.0 sun_el=35.0 "
         "intensity=1.00 ambient=0.30 source=manual_angles | zscale=1.00 shadow=0.50 | origin=(0.000000,0.000000) "
         "span=(64.000000,64.000000) fallback=true crs=None transform=None"},
        {"north_up", {500320.0, 63.0, -4599680.0}, 960.0f,
         "phi=135.0 theta=45.0 radius=960 fov=55.0 target=(500320.0, 63.0, -4599680.0) | sun_az=135.0 sun_el=35.0 "
         "intensity=1.00 ambient=0.30 source=manual_angles | zscale=1.00 shadow=0.50 | "
         "origin=(500000.000000,-4600000.000000) span=(640.000000,640.000000) fallback=false "
         "crs=Some(\"EPSG:32633\") transform=Some([10.0, 0.0, 500000.0, 0.0, -10.0, 4600000.0])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TerrainValues t = loaded(c.name);
        EXPECT_EQ(t.cam_target, c.target);
        EXPECT_EQ(t.cam_radius, c.radius);
        EXPECT_EQ(t.generation, 1u);
        EXPECT_EQ(t.index_count, 6u);
        EXPECT_EQ(terrain_params_text(t), c.params);
    }
}

TEST(TerrainUniforms, TheBlockIs160BytesWithTheGridPlacementAtItsEnd) {
    // The members compared below make up the 160 bytes: a matrix of 64, five vectors of 16 and two
    // pairs of 8.
    const TerrainUniforms initial = initial_terrain_uniforms(5.0f, 2.0f, 4, 2);
    EXPECT_EQ(initial.view_proj, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(initial.sun_dir, (std::array<float, 4>{0.5f, 0.8f, 0.3f, 0.0f}));
    EXPECT_EQ(initial.terrain_params, (std::array<float, 4>{5.0f, 2.0f, 4.0f, 1.0f}));
    // The fourth lane is the water level. It starts at -999999, far below the lowest height of 5
    // given here; the frame test below puts 150 there.
    EXPECT_EQ(initial.lighting, (std::array<float, 4>{1.0f, 0.3f, 0.5f, -999999.0f}));
    EXPECT_EQ(initial.background, (std::array<float, 4>{0.5f, 0.7f, 0.9f, 0.0f}));
    EXPECT_EQ(initial.water_color, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.0f}));
    EXPECT_EQ(initial.render_origin_xz, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(initial.render_span_xz, (std::array<float, 2>{4.0f, 2.0f}));
}

TEST(TerrainUniforms, AFrameCarriesItsSunAndTheGridRelativeToTheAnchor) {
    ASSERT_TRUE(testing::dem_fixtures_written());
    // This fixture lies far from zero: near 4,600,000 neighbouring floats are 0.5 apart, so a grid
    // corner keeps finer detail as a small offset from the anchor than as a world coordinate.
    TerrainValues t = loaded("north_up");
    t.z_scale = 2.5f;
    t.water_level = 150.0f;
    foundation::math::Mat4 vp{};
    // Each element holds its own index, so a reordered matrix shows: a transposed one would have
    // 13 in lane 7.
    for (std::size_t i = 0; i < 16; ++i) vp[i] = static_cast<float>(i);
    const TerrainUniforms u = frame_terrain_uniforms(t, vp, {500320.0, 63.0, -4599680.0});
    EXPECT_EQ(u.view_proj[7], 7.0f);
    // Azimuth 135, elevation 35: (cos 35 sin 135, sin 35, cos 35 cos 135).
    EXPECT_NEAR(u.sun_dir[0], 0.579228, 1e-6);
    EXPECT_NEAR(u.sun_dir[1], 0.573576, 1e-6);
    EXPECT_NEAR(u.sun_dir[2], -0.579228, 1e-6);
    EXPECT_EQ(u.sun_dir[3], 0.0f);
    // Lowest height, relief, span and vertical scale. The relief goes in unscaled, as 226 - 100 =
    // 126 and not as 126 x 2.5 = 315.
    EXPECT_EQ(u.terrain_params, (std::array<float, 4>{100.0f, 126.0f, 640.0f, 2.5f}));
    EXPECT_EQ(u.lighting, (std::array<float, 4>{1.0f, 0.3f, 0.5f, 150.0f}));
    // The corner 320 west and north of the anchor; the anchor's height plays no part.
    EXPECT_EQ(u.render_origin_xz, (std::array<float, 2>{-320.0f, -320.0f}));
    EXPECT_EQ(u.render_span_xz, (std::array<float, 2>{640.0f, 640.0f}));
}

// The eye is measured from a frame that has already followed the target, so a large radius is
// refused while a distant target is not. A non-finite phi, radius or field of view is reported
// under the role Target even though the target itself is finite.
TEST(TerrainCamera, TheCheckRefusesNonFiniteValuesAtOnceAndFarEyesByTheFrame) {
    const camera::RenderFrameAnchor frame;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        foundation::math::DVec3 target;
        float phi, theta, radius, fov;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {{0, 0, 0}, 135.0f, 45.0f, nan, 55.0f, "non_finite_world_coordinate: role=Target"},
        {{0, 0, 0}, 135.0f, 45.0f, 100.0f, std::numeric_limits<float>::infinity(),
         "non_finite_world_coordinate: role=Target"},
        {{0, 0, 0}, nan, 45.0f, 100.0f, 55.0f, "non_finite_world_coordinate: role=Target"},
        {{10, 0, 10}, 135.0f, 45.0f, 100.0f, 55.0f, ""},
        // Straight up at theta 0: the eye 1,500,000 above a target the frame follows.
        {{0, 0, 0}, 0.0f, 0.0f, 1.5e6f, 55.0f, "out_of_render_frame_residual: role=Eye residual=1500000 bound=1000000"},
        // A far target moves the frame with it; a moderate radius stays inside.
        {{3e6, 0, 0}, 90.0f, 90.0f, 1000.0f, 55.0f, ""},
    };
    for (const auto& c : cases) {
        // The result holds either the anchor to use or the error, and asserting which one comes
        // first matters because std::get throws on the wrong alternative.
        const auto result = validate_camera_state(frame, c.target, c.phi, c.theta, c.radius, c.fov);
        if (c.refusal.empty()) {
            ASSERT_TRUE(std::holds_alternative<camera::RenderFrameAnchor>(result));
        } else {
            ASSERT_TRUE(std::holds_alternative<camera::CameraFrameError>(result)) << c.refusal;
            EXPECT_EQ(std::get<camera::CameraFrameError>(result).text(), c.refusal);
        }
    }
    // The frame passed in is const, so the move shows only in the returned anchor; a caller has to
    // take the frame from the result.
    const auto moved = validate_camera_state(frame, {3e6, 0, 0}, 90.0f, 90.0f, 1000.0f, 55.0f);
    EXPECT_EQ(std::get<camera::RenderFrameAnchor>(moved).origin, (foundation::math::DVec3{3e6, 0, 0}));
}

TEST(TerrainCamera, TheOrbitEyeFollowsThePhiThetaConvention) {
    // phi 135, theta 45 around (32, 5, 32) at 96: offset 96 (-1/2, sqrt(1/2), 1/2).
    const foundation::math::DVec3 eye = orbit_eye({32.0, 5.0, 32.0}, 96.0f, 135.0f, 45.0f);
    // Half of 96 is 48, so x = 32 - 48 = -16 and z = 32 + 48 = 80. Phi is not the sun's azimuth:
    // 135 degrees puts the eye towards -x and +z, while the sun direction above points to +x and
    // -z.
    EXPECT_NEAR(eye[0], -16.0, 1e-4);
    EXPECT_NEAR(eye[1], 5.0 + 96.0 * std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(eye[2], 80.0, 1e-4);
}

}  // namespace
}  // namespace qv::viewer::terrain
