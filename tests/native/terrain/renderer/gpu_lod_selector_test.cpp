// The host halves of the GPU level-of-detail selection: the parameter block
// the shader reads, and the planetary pass that tests each tile against the
// horizon before the shader tests the frustum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/renderer/inputs/clipmap/gpu_lod_selector.hpp"
#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"

namespace qv::terrain::renderer {
namespace {

std::vector<float> floats_at(const std::array<std::uint8_t, kLodParamsBytes>& bytes, std::size_t offset,
                             std::size_t count) {
    std::vector<float> out(count);
    std::memcpy(out.data(), bytes.data() + offset, count * 4);
    return out;
}

terrain::clipmap::LodSelectionConfig selector_settings() {
    terrain::clipmap::LodSelectionConfig s;
    s.pixel_error_budget = 2.0f;
    s.viewport_width = 96;
    s.viewport_height = 64;
    s.fov_y = 0.75f;
    s.max_lod = 3;
    s.terrain_span = 512.0f;
    s.tile_size = 8.0f;
    return s;
}

TEST(GpuLodParams, TheStartingBlockHoldsTheUnitCubeAndTheSettings) {
    const auto bytes = lod_select_params_bytes(selector_settings(), 36, 4, {});
    std::vector<float> identity(16, 0.0f);
    for (int i = 0; i < 16; i += 5) identity[i] = 1.0f;
    EXPECT_EQ(floats_at(bytes, 0, 16), identity);
    EXPECT_EQ(floats_at(bytes, 64, 4), (std::vector<float>{0, 0, 0, 0}));
    // The identity's planes are the faces of the cube -1..1 x -1..1 x 0..1:
    // left, right, bottom, top, near, far.
    EXPECT_EQ(floats_at(bytes, 80, 24), (std::vector<float>{1, 0, 0, 1, -1, 0, 0, 1, 0, 1, 0, 1,
                                                            0, -1, 0, 1, 0, 0, 1, 0, 0, 0, -1, 1}));
    EXPECT_EQ(floats_at(bytes, 176, 4), (std::vector<float>{2.0f, 64.0f, 0.75f, 3.0f}));
    EXPECT_EQ(floats_at(bytes, 192, 4), (std::vector<float>{8.0f, 36.0f, 4.0f, 0.0f}));
    EXPECT_EQ(floats_at(bytes, 208, 4), (std::vector<float>{-3.4028235e38f, 3.4028235e38f, 1.0f, 0.0f}));
    EXPECT_EQ(floats_at(bytes, 224, 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(floats_at(bytes, 240, 4), (std::vector<float>{0, 0, 1, 0}));
}

TEST(GpuLodParams, AnEncodeWritesItsCameraFlagsHeightsAndPlanet) {
    LodEncodeInputs inputs;
    inputs.view_proj.m[12] = 5.0f;  // a translation, column-major
    inputs.camera_pos = {1.0f, 2.0f, 3.0f};
    inputs.min_height = -4.0f;
    inputs.max_height = 6.0f;
    inputs.first_instance_supported = true;
    inputs.frustum_test = false;
    inputs.planet = PlanetSpace{6371000.0f, 1500.0f, {0.0f, 0.6f, 0.8f}};
    const auto bytes = lod_select_params_bytes(selector_settings(), 7, 4, inputs);
    EXPECT_EQ(floats_at(bytes, 48, 1)[0], 5.0f);
    EXPECT_EQ(floats_at(bytes, 64, 4), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(floats_at(bytes, 192, 4), (std::vector<float>{8.0f, 7.0f, 4.0f, 1.0f}));
    EXPECT_EQ(floats_at(bytes, 208, 4), (std::vector<float>{-4.0f, 6.0f, 0.0f, 0.0f}));
    EXPECT_EQ(floats_at(bytes, 224, 4), (std::vector<float>{6371000.0f, 1500.0f, 1.0f, 0.0f}));
    EXPECT_EQ(floats_at(bytes, 240, 4), (std::vector<float>{0.0f, 0.6f, 0.8f, 0.0f}));
}

// A camera 100 units above a planet of radius 100 (planet centre 200 units
// below it): its horizon lies 60 degrees around the planet from the point
// beneath it. A tile on the surface `angle` degrees around, as the camera
// sees it (up +z).
terrain::clipmap::TileInfo surface_tile(double angle_deg, float angular_radius) {
    const double a = angle_deg * std::numbers::pi / 180.0;
    terrain::clipmap::TileInfo t;
    t.camera_relative_center = {static_cast<float>(100.0 * std::sin(a)), 0.0f,
                                static_cast<float>(100.0 * std::cos(a) - 200.0)};
    t.angular_radius = angular_radius;
    t.tile_id = 9;
    t.height_min = 1.0f;
    t.height_max = 2.0f;
    t.visible = 0;  // the input flag is replaced
    return t;
}

TEST(PlanetaryLodPrepass, TilesBeyondTheHorizonAreCulled) {
    const PlanetSpace planet{100.0f, 100.0f, {0.0f, 0.0f, 2.0f}};  // up need not be unit length
    const float five_degrees = static_cast<float>(5.0 * std::numbers::pi / 180.0);
    struct Case {
        double angle_deg;
        float angular_radius;
        std::uint32_t visible;
    };
    const Case cases[] = {
        {0.0, 0.0f, 1},            // straight below
        {30.0, 0.0f, 1},           // well inside the horizon
        {58.0, 0.0f, 1},           // just inside
        {62.0, 0.0f, 0},           // just beyond
        {62.0, five_degrees, 1},   // beyond, but its far edge reaches back over it
        {90.0, five_degrees, 0},
        {180.0, 4.0f, 1},          // a radius past pi counts as pi: the whole sphere
    };
    std::vector<terrain::clipmap::TileInfo> tiles;
    for (const Case& c : cases) tiles.push_back(surface_tile(c.angle_deg, c.angular_radius));
    const std::vector<terrain::clipmap::TileInfo> out = planetary_lod_prepass(tiles, planet, selector_settings());
    ASSERT_EQ(out.size(), tiles.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(cases[i].angle_deg);
        EXPECT_EQ(out[i].visible, cases[i].visible);
        const auto& c = tiles[i].camera_relative_center;
        const float distance = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        EXPECT_FLOAT_EQ(out[i].distance, distance);
        EXPECT_EQ(out[i].selected_lod, select_lod(distance, selector_settings()));
        EXPECT_EQ(out[i].tile_id, 9u);
        EXPECT_EQ(out[i].height_min, 1.0f);
        EXPECT_EQ(out[i].height_max, 2.0f);
    }
}

TEST(PlanetaryLodPrepass, InvalidPlanetDataOrAnUnformableDirectionLeavesTilesVisible) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const terrain::clipmap::TileInfo far_side = surface_tile(180.0, 0.0f);  // culled by any valid planet above
    const PlanetSpace invalid[] = {
        {0.0f, 100.0f, {0, 0, 1}},  {-5.0f, 100.0f, {0, 0, 1}}, {nan, 100.0f, {0, 0, 1}},
        {inf, 100.0f, {0, 0, 1}},   {100.0f, nan, {0, 0, 1}},   {100.0f, inf, {0, 0, 1}},
        {100.0f, 100.0f, {0, 0, 0}}, {100.0f, 100.0f, {0, nan, 1}},
    };
    for (const PlanetSpace& planet : invalid) {
        const auto out = planetary_lod_prepass(std::span<const terrain::clipmap::TileInfo>(&far_side, 1), planet, selector_settings());
        EXPECT_EQ(out[0].visible, 1u) << planet.radius << " " << planet.camera_altitude;
    }
    const PlanetSpace valid{100.0f, 100.0f, {0, 0, 1}};
    EXPECT_EQ(planetary_lod_prepass(std::span<const terrain::clipmap::TileInfo>(&far_side, 1), valid, selector_settings())[0].visible,
              0u);
    // A centre that puts the tile at the planet's centre or at infinity.
    terrain::clipmap::TileInfo at_centre = far_side;
    at_centre.camera_relative_center = {0.0f, 0.0f, -200.0f};
    terrain::clipmap::TileInfo at_infinity = far_side;
    at_infinity.camera_relative_center = {inf, 0.0f, 0.0f};
    for (const terrain::clipmap::TileInfo& t : {at_centre, at_infinity})
        EXPECT_EQ(planetary_lod_prepass(std::span<const terrain::clipmap::TileInfo>(&t, 1), valid, selector_settings())[0].visible, 1u);
}

// Below the camera at altitude 0 the horizon is the point beneath it.
TEST(PlanetaryLodPrepass, ANegativeAltitudeCountsAsStandingOnTheSurface) {
    const PlanetSpace planet{100.0f, -50.0f, {0, 0, 1}};
    terrain::clipmap::TileInfo beneath;
    beneath.camera_relative_center = {0.0f, 0.0f, 0.0f};
    terrain::clipmap::TileInfo aside;
    aside.camera_relative_center = {10.0f, 0.0f, -0.5f};
    const auto out = planetary_lod_prepass(std::vector<terrain::clipmap::TileInfo>{beneath, aside}, planet, selector_settings());
    EXPECT_EQ(out[0].visible, 1u);
    EXPECT_EQ(out[1].visible, 0u);
}

}  // namespace
}  // namespace qv::terrain::renderer
