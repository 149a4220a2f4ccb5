/*
 * Builds terrain scenes on a GPU device from one small height grid and checks what they report:
 * the uniform block, the texture formats and sizes, and the error for each kind of bad input. The
 * fixture's scene() helper fixes the grid and forwards settings, an albedo map and an environment,
 * so a test states just what it varies. A built result is read only after its ok() has been
 * asserted. The last two tests stand apart: they call EarthCurvatureUniforms::create with plain
 * numbers and use neither the fixture nor a device.
 */
#include "trace/hybrid/terrain_pt_scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/gpu_fixture.hpp"
#include "trace/hybrid/earth_curvature.hpp"

namespace qv::trace::hybrid {
namespace {

using gpu::testing::GpuTest;

class TerrainPtSceneTest : public GpuTest {
protected:
    // 5 x 3 heights 10 * row + column - 4.
    std::vector<float> heights() const {
        // Row-major, columns fastest. The smallest value is -4 at row 0, column 0 and the largest
        // is 10 * 2 + 4 - 4 = 20 at the last sample; the h_params check relies on both.
        std::vector<float> h;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) h.push_back(10.0f * r + c - 4.0f);
        return h;
    }

    // With no map and no environment given, the defaults select the plain scene: monostate stands
    // for no albedo map and nullopt for no environment.
    Result<TerrainPtScene> scene(const TerrainSceneSettings& settings,
                                 const TerrainAlbedoMap& map = std::monostate{},
                                 const std::optional<TerrainEnvironment>& env = std::nullopt) {
        // The local vector dies on return, so a test reads the built scene after its source
        // heights are gone.
        const std::vector<float> h = heights();
        return TerrainPtScene::create_with_options(device(), queue(), h, 5, 3, settings, env, map, 0, false);
    }
};

// Five samples 2.0 apart span 8, so x starts at -4; three samples 0.5 apart span 1, so the other
// axis starts at -0.5. Five by three samples enclose 4 x 2 cells, and halving those cells gives 4
// x 2, 2 x 1, 1 x 1, hence the 3 in mips.
TEST_P(TerrainPtSceneTest, TheBlockCentresTheTerrainAndCarriesEverySetting) {
    TerrainSceneSettings settings;
    settings.spacing = {2.0f, 0.5f};
    settings.exaggeration = 3.0f;
    settings.env_intensity = 0.35f;
    settings.turbidity = 1.0f;
    // Negative zero compares equal to zero, so it has to pass the ">= 0" rule that -0.1 breaks in
    // the refusal test.
    settings.albedo = {-0.0f, 0.5f, 0.5f};
    auto built = scene(settings);
    ASSERT_TRUE(built.ok()) << built.error().full_text();
    const TerrainPtUniforms block = built->uniforms(0);
    EXPECT_EQ(block.origin_spacing, (std::array<float, 4>{-4.0f, -0.5f, 2.0f, 0.5f}));
    EXPECT_EQ(block.h_params, (std::array<float, 4>{-4.0f, 20.0f, 3.0f, 0.35f}));
    // The fourth albedo slot carries turbidity minus 1: 0 here for 1.0, and 1.5 for 2.5 in the
    // next test.
    EXPECT_EQ(block.albedo_pad[3], 0.0f);
    EXPECT_EQ(block.dims, (std::array<std::uint32_t, 4>{5, 3, 4, 2}));
    EXPECT_EQ(block.mips, (std::array<std::uint32_t, 4>{3, 1, 0, 0}));
    EXPECT_EQ(block.extra, (std::array<std::uint32_t, 4>{1, 32, 0, 0}));
    EXPECT_EQ(built->env_size(), std::make_pair(0u, 0u));
    // Without an environment the reported size is 0 x 0, yet a 1 x 1 texture still exists. The
    // albedo texture behaves the same way, with one 16-byte texel.
    EXPECT_EQ(built->env_texture_size(), std::make_pair(1u, 1u));
    EXPECT_EQ(built->env_texture().spec().label, "hybrid-pt-terrain-env");
    EXPECT_EQ(built->albedo_texture().spec().label, "hybrid-pt-terrain-albedo");
    EXPECT_EQ(built->albedo_texture().size(), (gpu::Extent3D{1, 1, 1}));
    EXPECT_EQ(built->albedo_bytes(), 16u);
    EXPECT_FALSE(built->has_albedo_map());
    // extra[0] follows the argument of uniforms(), but an argument of 0 is raised to 1, as the
    // block above shows.
    EXPECT_EQ(built->uniforms(4).extra[0], 4u);
}

TEST_P(TerrainPtSceneTest, MapsSetTheirFlagsFormatsAndSizes) {
    TerrainSceneSettings settings;
    // Any turbidity other than 1 changes the flag word, so both scenes built from these settings
    // expect 7 in mips[1], where the plain scene has 1.
    settings.turbidity = 2.5f;
    const std::vector<std::uint8_t> srgb(5 * 3 * 4, 200);
    // Three floats per environment texel: 6 x 2 x 3 = 36.
    const std::vector<float> env(6 * 2 * 3, 0.25f);
    auto built = scene(settings, SrgbAlbedoMap{srgb}, TerrainEnvironment{env, 6, 2});
    ASSERT_TRUE(built.ok()) << built.error().full_text();
    const TerrainPtUniforms block = built->uniforms(2);
    EXPECT_EQ(block.mips, (std::array<std::uint32_t, 4>{3, 7, 6, 2}));
    EXPECT_EQ(block.albedo_pad[3], 1.5f);
    EXPECT_EQ(built->albedo_texture().format(), WGPUTextureFormat_RGBA8UnormSrgb);
    EXPECT_EQ(built->albedo_bytes(), 5u * 3u * 4u);
    EXPECT_EQ(built->env_texture().size(), (gpu::Extent3D{6, 2, 1}));

    const std::vector<float> linear(5 * 3 * 4, 0.5f);
    // No environment is passed here, and mips[1] is still 7: that word does not tell whether an
    // environment is present. Its size in mips[2] and mips[3] does.
    auto linear_scene = scene(settings, LinearAlbedoMap{linear});
    ASSERT_TRUE(linear_scene.ok());
    EXPECT_EQ(linear_scene->albedo_texture().format(), WGPUTextureFormat_RGBA32Float);
    EXPECT_EQ(linear_scene->albedo_bytes(), 5u * 3u * 16u);
    EXPECT_EQ(linear_scene->uniforms(1).mips[1], 7u);

    const std::vector<float> rgb(5 * 3 * 3, 0.5f);
    const std::vector<float> h = heights();
    // create() takes three-channel data along with its own dimensions, unlike the two map kinds
    // above. It also picks the sampling value 1 by itself, and extra[2] repeats it.
    auto from_rgb = TerrainPtScene::create(device(), queue(), h, 5, 3, settings, std::nullopt,
                                           RgbAlbedoMap{rgb, 5, 3});
    ASSERT_TRUE(from_rgb.ok());
    EXPECT_EQ(from_rgb->albedo_sampling(), 1u);
    EXPECT_EQ(from_rgb->uniforms(1).extra[2], 1u);
}

// One bad input and the exact text it must produce. The change function edits fresh default
// settings, while the map number selects a bad map or environment, so a case breaks a single rule.
struct SceneRefusal {
    const char* name;
    std::function<void(TerrainSceneSettings&)> change;
    int map;  // 0 none, 1 short sRGB map, 2 linear map with a bad alpha, 3 bad environment
    const char* message;
};

// NaN makes a test such as "<= 0" false, so this value is refused only if the rule also asks for a
// finite number.
constexpr float kSceneNan = std::numeric_limits<float>::quiet_NaN();

TEST_P(TerrainPtSceneTest, RefusalsAreUploadErrorsWithTheirText) {
    const std::vector<SceneRefusal> cases{
        {"spacing", [](TerrainSceneSettings& s) { s.spacing = {1.0f, 0.0f}; }, 0,
         "terrain spacing must be finite and > 0, got (1.0, 0.0)"},
        {"exaggeration", [](TerrainSceneSettings& s) { s.exaggeration = kSceneNan; }, 0,
         "terrain exaggeration must be finite and > 0"},
        {"albedo", [](TerrainSceneSettings& s) { s.albedo[1] = -0.1f; }, 0, "terrain albedo must be finite and >= 0"},
        {"env", [](TerrainSceneSettings& s) { s.env_intensity = -1.0f; }, 0, "env intensity must be finite and >= 0"},
        {"turbidity", [](TerrainSceneSettings& s) { s.turbidity = 0.99f; }, 0,
         "terrain turbidity must be finite and >= 1, got 0.99"},
        {"srgb", [](TerrainSceneSettings&) {}, 1, "terrain sRGB albedo map must hold 5x3x4 bytes, got 59"},
        {"alpha", [](TerrainSceneSettings&) {}, 2,
         "terrain albedo map RGB must be finite and >= 0; alpha must be in [0,1]"},
        {"envmap", [](TerrainSceneSettings&) {}, 3, "env map dims do not match data length"},
    };
    // One byte less than the 5 x 3 x 4 = 60 that the grid needs.
    const std::vector<std::uint8_t> short_srgb(59, 0);
    std::vector<float> bad_alpha(60, 0.5f);
    // Element 7 is the alpha of the second texel (1 * 4 + 3). The length is right and the colours
    // are valid, which leaves this alpha as the sole reason to refuse.
    bad_alpha[7] = 1.0001f;
    // A 2 x 1 environment needs 2 * 1 * 3 = 6 floats, one more than this.
    const std::vector<float> env(5, 1.0f);
    for (const SceneRefusal& c : cases) {
        TerrainSceneSettings settings;
        c.change(settings);
        TerrainAlbedoMap map = std::monostate{};
        if (c.map == 1) map = SrgbAlbedoMap{short_srgb};
        if (c.map == 2) map = LinearAlbedoMap{bad_alpha};
        std::optional<TerrainEnvironment> environment;
        if (c.map == 3) environment = TerrainEnvironment{env, 2, 1};
        auto built = scene(settings, map, environment);
        // A failed ASSERT leaves the whole test, so later cases do not run; the streamed name
        // tells which case stopped it.
        ASSERT_FALSE(built.ok()) << c.name;
        EXPECT_EQ(built.error().kind(), ErrorKind::Upload) << c.name;
        EXPECT_EQ(built.error().message(), c.message) << c.name;
    }
    // The 4 x 3 sRGB map the heights would need at 4 x 3.
    const std::vector<float> small(12, 0.0f);
    const std::vector<std::uint8_t> bytes47(47, 0);
    auto small_scene = TerrainPtScene::create_with_options(device(), queue(), small, 4, 3, {}, std::nullopt,
                                                           SrgbAlbedoMap{bytes47}, 0, false);
    ASSERT_FALSE(small_scene.ok());
    EXPECT_EQ(small_scene.error().message(), "terrain sRGB albedo map must hold 4x3x4 bytes, got 47");
    // Twelve floats do fill a 2 x 2 map of three channels, so the length is consistent and the
    // mismatch with the 4 x 3 grid is what gets reported.
    const std::vector<float> rgb(12, 0.5f);
    auto wrong_dims = TerrainPtScene::create(device(), queue(), small, 4, 3, {}, std::nullopt, RgbAlbedoMap{rgb, 2, 2});
    ASSERT_FALSE(wrong_dims.ok());
    EXPECT_EQ(wrong_dims.error().message(), "terrain albedo map dims 2x2 must equal the DEM texel dims 4x3");
}

QV_GPU_TEST_ON_BACKENDS(TerrainPtSceneTest);

// Latitude 90 and longitude -180 lie exactly on the limits and must be accepted. For the sphere,
// the radius is enlarged to 6371000 / (1 - 0.25), about 8494667, and half its inverse is about
// 5.886e-8.
TEST(EarthCurvatureUniformsCreate, FlatEarthDisablesBendingButKeepsThePosition) {
    auto flat = EarthCurvatureUniforms::create({geo::spheroid::EarthModel::Flat{}}, {geo::spheroid::RefractionModel::NoRefraction{}},
                                               90.0, -180.0, 315.0);
    ASSERT_TRUE(flat.ok()) << flat.error().message();
    EXPECT_EQ(flat->inv_two_r_prime, 0.0f);
    EXPECT_EQ(flat->enabled, 0u);
    EXPECT_EQ(flat->ray_origin_geodetic, (std::array<float, 2>{90.0f, -180.0f}));

    auto sphere = EarthCurvatureUniforms::create({geo::spheroid::EarthModel::Sphere{6371000.0}},
                                                 {geo::spheroid::RefractionModel::EffectiveRadius{0.25}}, 45.5, 7.25, 0.0);
    ASSERT_TRUE(sphere.ok()) << sphere.error().message();
    // Exact equality holds only if the value is computed in double and narrowed to float once at
    // the end.
    EXPECT_EQ(sphere->inv_two_r_prime, static_cast<float>(0.5 / (6371000.0 / 0.75)));
    EXPECT_EQ(sphere->enabled, 1u);
    EXPECT_EQ(sphere->ray_origin_geodetic, (std::array<float, 2>{45.5f, 7.25f}));
}

TEST(EarthCurvatureUniformsCreate, PositionsOutOfRangeAndRadiusRefusalsAreRenderErrors) {
    const std::string position = "ray-origin latitude/longitude must be finite and in [-90,90]/[-180,180]";
    // Each pair breaks the rule on one axis only: just past a limit, NaN or infinite.
    for (const auto& [lat, lon] : std::vector<std::pair<double, double>>{
             {90.0001, 0.0}, {0.0, 180.0001}, {std::nan(""), 0.0}, {0.0, -std::numeric_limits<double>::infinity()}}) {
        // Flat earth without refraction was accepted in the test above, so the position alone
        // causes this refusal.
        auto refused = EarthCurvatureUniforms::create({geo::spheroid::EarthModel::Flat{}},
                                                      {geo::spheroid::RefractionModel::NoRefraction{}}, lat, lon, 0.0);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
        EXPECT_EQ(refused.error().message(), position);
    }
    // The position is valid here. What is refused is the pairing of a flat earth with an
    // effective-radius refraction, which has no radius to scale.
    auto bent_flat = EarthCurvatureUniforms::create({geo::spheroid::EarthModel::Flat{}},
                                                    {geo::spheroid::RefractionModel::EffectiveRadius{0.13}}, 0.0, 0.0, 0.0);
    ASSERT_FALSE(bent_flat.ok());
    EXPECT_EQ(bent_flat.error().kind(), ErrorKind::Render);
    // Only the error kind and the presence of a text are fixed, so the wording may change without
    // breaking this test.
    EXPECT_FALSE(bent_flat.error().message().empty());
}

}  // namespace
}  // namespace qv::trace::hybrid
