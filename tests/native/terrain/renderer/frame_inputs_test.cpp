// The CPU side of a terrain frame's inputs: vertex counts, the height
// identity, the coarse horizon AO, water quantisation and surfaces, layer
// centres, colour debug modes, tuning variables, sample counts and the
// water-reflection records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "render/material/material_set.hpp"
#include "render/overlay/overlay_layer.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/inputs/material_context.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "terrain/renderer/passes/water_reflection/water_reflection.hpp"

namespace qv::terrain::renderer {
namespace {

// Sets an environment variable for one scope.
class ScopedTerrainInputEnv {
public:
    ScopedTerrainInputEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedTerrainInputEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(TerrainVertexCount, FollowsTheCameraMode) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"screen", 3},          {"mesh", 1566726},       {" MESH ", 1566726},     {"mesh:zup", 1566726},
        {"clipmap:4:64", 23814}, {"clipmap:4:2", 54},    {"orbit", 3},
    };
    for (const auto& [mode, count] : cases) EXPECT_EQ(terrain_vertex_count(mode), count) << mode;
}

TEST(HeightIdentity, ChangesWithContentAndSizeAndTheRevisionReplacesTheContent) {
    const std::vector<float> a = {0.0f, 1.0f, 2.0f, 3.0f};
    const std::vector<float> b = {0.0f, 1.0f, 2.0f, 4.0f};
    EXPECT_NE(height_identity(a, 2, 2, std::nullopt), height_identity(b, 2, 2, std::nullopt));
    EXPECT_NE(height_identity(a, 2, 2, std::nullopt), height_identity(a, 4, 1, std::nullopt));
    EXPECT_NE(height_identity(a, 2, 2, std::nullopt), height_identity(a, 2, 2, 7));
    EXPECT_EQ(height_identity(a, 2, 2, 7), height_identity(b, 2, 2, 7));
}

TEST(CoarseHorizonAo, FlatIsOpenAndADeepPitBottomsOutAtOneTenth) {
    const std::vector<float> flat(20 * 20, 3.0f);
    for (float v : coarse_horizon_ao(flat, 20, 20)) EXPECT_FLOAT_EQ(v, 1.0f);

    std::vector<float> pit(21 * 21, 1000.0f);
    pit[10 * 21 + 10] = 0.0f;
    const std::vector<float> ao = coarse_horizon_ao(pit, 21, 21);
    EXPECT_FLOAT_EQ(ao[10 * 21 + 10], 0.1f);
    EXPECT_FLOAT_EQ(ao[0], 1.0f);  // the rim sees nothing above it

    const std::vector<float> single = {5.0f};
    EXPECT_FLOAT_EQ(coarse_horizon_ao(single, 1, 1)[0], 1.0f);
}

TEST(CoarseHorizonAo, LargeGridsSplitOverThreadsGiveTheSameValues) {
    const std::uint32_t n = 300;  // above the single-thread threshold
    std::vector<float> h(std::size_t(n) * n);
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x) h[y * n + x] = std::sin(x * 0.05f) * std::cos(y * 0.07f);
    const std::vector<float> all = coarse_horizon_ao(h, n, n);
    // The first rows alone, computed on their own, agree bit for bit.
    const std::vector<float> top(h.begin(), h.begin() + 60 * n);
    const std::vector<float> part = coarse_horizon_ao(top, n, 60);
    for (std::uint32_t i = 0; i < 50 * n; ++i) ASSERT_EQ(all[i], part[i]) << i;
}

TEST(WaterMask, QuantisesClampsAndReportsDistanceEncoding) {
    const std::vector<float> mask = {0.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f, 0.0f, 1.0f};
    const QuantisedWaterMask q = quantise_water_mask(mask);
    EXPECT_EQ(q.bytes, (std::vector<std::uint8_t>{127, 0, 0, 255, 0, 255}));
    EXPECT_EQ(q.water_pixels, 3u);
    EXPECT_TRUE(q.distance_encoded);
    EXPECT_EQ(q.max_byte, 255);
    const QuantisedWaterMask binary = quantise_water_mask(std::vector<float>{0.0f, 1.0f});
    EXPECT_FALSE(binary.distance_encoded);
}

TEST(PhysicalWaterSurface, PacksNormalsAndRefusesDownwardOnes) {
    terrain::params::WaterOpticsSettingsNative optics;
    optics.mode = terrain::params::WaterOpticsModeNative::Physical;
    const QuantisedWaterMask mask = quantise_water_mask(std::vector<float>{1.0f, 0.5f, 0.0f, 1.0f});
    auto flat = physical_water_surface(mask, 2, 2, optics, 1.0f, 1.0f);
    ASSERT_TRUE(flat.ok());
    EXPECT_FLOAT_EQ((*flat)[0], 1.0f);
    EXPECT_FLOAT_EQ((*flat)[1], 0.0f);
    EXPECT_FLOAT_EQ((*flat)[2], 0.0f);
    EXPECT_FLOAT_EQ((*flat)[4], 127.0f / 255.0f);

    terrain::params::WaterGrid<foundation::math::Vec3> normals{2, 2, {{0, 0, -1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
    optics.surface_normals = normals;
    auto down = physical_water_surface(mask, 2, 2, optics, 1.0f, 1.0f);
    ASSERT_FALSE(down.ok());
    EXPECT_EQ(down.error().message(), "water surface exceeds finite world-coordinate or positive-Z normal range");
}

TEST(MaterialLayers, CentreCountMustMatchTheSetsLayers) {
    auto set = render::material::MaterialSet::terrain_default();
    ASSERT_TRUE(set.ok());
    terrain::params::TerrainParams params;
    params.material_layer_centers = std::vector<float>{0.1f, 0.4f, 0.6f, 0.9f};
    auto refused = material_layers(*set, 3, {0.1f, 0.4f, 0.7f, 1.0f}, params);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "material_layer_centers has 4 values but the material set has 3 layers");
    auto taken = material_layers(*set, 4, {0.0f, 0.0f, 0.0f, 0.0f}, params);
    ASSERT_TRUE(taken.ok());
    EXPECT_FLOAT_EQ(taken->centers[3], 0.9f);
    params.material_layer_centers.reset();
    auto defaults = material_layers(*set, 3, {0.1f, 0.4f, 0.7f, 1.0f}, params);
    ASSERT_TRUE(defaults.ok());
    EXPECT_FLOAT_EQ(defaults->centers[2], 0.7f);
    EXPECT_FLOAT_EQ(defaults->roughness[3], 1.0f);  // beyond the layer count
}

// The overlay block's layer values (params0, blend mode params1.x, raster
// flag params6.w) come from the first layer of the list, whatever its kind.
TEST(OverlayBlock, TheFirstLayerDecidesTheColourOverlayValues) {
    auto ramp = [](float strength, const char* blend, std::pair<float, float> domain) {
        auto made = render::overlay::OverlayLayer::from_colormap1d(render::colormap::Colormap1D({}, nullptr, 0.0f, 1.0f), strength,
                                                           0.25f, blend, domain);
        EXPECT_TRUE(made.ok());
        return std::make_shared<const render::overlay::OverlayLayer>(std::move(*made));
    };
    auto raster = [](float strength) {
        auto made = render::overlay::OverlayLayer::from_raster(nullptr, strength);
        EXPECT_TRUE(made.ok());
        return std::make_shared<const render::overlay::OverlayLayer>(std::move(*made));
    };
    // The narrowest domain above 1 is one float step wide: too narrow to
    // invert, so the shader falls back to the height range.
    const float one_step = std::nextafter(1.0f, 2.0f);
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<const render::overlay::OverlayLayer>> layers;
        std::array<float, 4> params0;
        float blend;
        float raster;
    };
    const std::vector<Case> cases = {
        {"no layer", {}, {0, 0, 0, 0}, 0, 0},
        {"raster", {raster(0.5f)}, {0, 1, 0.5f, 0}, 1, 1},
        {"ramp, multiply", {ramp(0.75f, "mul", {2, 6})}, {2, 0.25f, 0.75f, 0.25f}, 2, 0},
        {"ramp, additive", {ramp(2.0f, "ADDITIVE", {-1, 1})}, {-1, 0.5f, 2.0f, 0.25f}, 3, 0},
        {"ramp, too narrow", {ramp(1.0f, "alpha", {1.0f, one_step})}, {1, 0, 1, 0.25f}, 1, 0},
        {"raster before a ramp", {raster(1.0f), ramp(0.75f, "mul", {2, 6})}, {0, 1, 1, 0}, 1, 1},
        {"ramp before a raster", {ramp(0.75f, "mul", {2, 6}), raster(1.0f)}, {2, 0.25f, 0.75f, 0.25f}, 2, 0},
    };
    for (const Case& c : cases) {
        terrain::params::TerrainParams params;
        params.overlays = c.layers;
        const OverlayBlock block = overlay_block(params, 0.0f, ShadingTuning{}, false, 0);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(block[i], c.params0[i]) << c.name << " params0[" << i << "]";
        EXPECT_EQ(block[4], c.blend) << c.name;
        EXPECT_EQ(block[27], c.raster) << c.name;
    }
}

TEST(ColorDebugModes, SettingsWinAndTheEnvironmentMustBeAPlainInteger) {
    {
        ScopedTerrainInputEnv env("ZK_COLOR_DEBUG_MODE", "28");
        EXPECT_EQ(color_debug_modes(0).effective, 28u);
        EXPECT_EQ(color_debug_modes(5).effective, 5u);
    }
    {
        ScopedTerrainInputEnv env("ZK_COLOR_DEBUG_MODE", " 28");
        EXPECT_EQ(color_debug_modes(0).effective, 0u);
    }
    {
        ScopedTerrainInputEnv env("ZK_COLOR_DEBUG_MODE", "-3");
        EXPECT_EQ(color_debug_modes(0).environment, static_cast<std::uint32_t>(-3));
    }
    const std::pair<std::uint32_t, float> resolved[] = {{41, 41}, {45, 33}, {120, 33}, {113, 113}, {0, 0},
                                                        {static_cast<std::uint32_t>(-3), 0}};
    for (const auto& [mode, value] : resolved) EXPECT_EQ(resolve_debug_mode(mode), value) << mode;
}

TEST(ShadingTuning, ParsesEachVariableWithItsFloorAndDefault) {
    {
        ScopedTerrainInputEnv a("ZK_ROUGHNESS_MULT", nullptr);
        EXPECT_FLOAT_EQ(read_shading_tuning().roughness_mult, 1.0f);
    }
    const std::pair<const char*, float> roughness[] = {{"0", 0.001f}, {"abc", 1.0f}, {"2.5", 2.5f}, {"NaN", 0.001f}};
    for (const auto& [text, value] : roughness) {
        ScopedTerrainInputEnv a("ZK_ROUGHNESS_MULT", text);
        EXPECT_FLOAT_EQ(read_shading_tuning().roughness_mult, value) << text;
    }
    ScopedTerrainInputEnv sigma("ZK_SPECAA_SIGMA_SCALE", "-3");
    ScopedTerrainInputEnv spec("ZK_SPEC_AA_ENABLED", "-1");
    const ShadingTuning t = read_shading_tuning();
    EXPECT_FLOAT_EQ(t.specaa_sigma_scale, 0.0f);
    EXPECT_FLOAT_EQ(t.spec_aa_enabled, -1.0f);
}

TEST(EffectiveMsaa, Rgba8FormatsTakeOneOrFour) {
    EXPECT_EQ(select_effective_msaa(8, WGPUTextureFormat_RGBA8UnormSrgb, 0), 4u);
    EXPECT_EQ(select_effective_msaa(2, WGPUTextureFormat_RGBA8UnormSrgb, 0), 4u);
    EXPECT_EQ(select_effective_msaa(1, WGPUTextureFormat_RGBA8Unorm, 0), 1u);
    EXPECT_EQ(select_effective_msaa(4, WGPUTextureFormat_RGBA16Float, 2u | 8u), 8u);
}

TEST(WaterReflection, HalvesTheFrameAndMirrorsInThePlane) {
    EXPECT_EQ(water_reflection_size(3, 5), (std::array<std::uint32_t, 2>{1, 2}));
    EXPECT_EQ(water_reflection_size(1, 1), (std::array<std::uint32_t, 2>{1, 1}));

    terrain::params::CoreSettings core;
    core.size_px = {64, 48};
    core.camera_mode = "mesh:zup";
    core.cam_radius = 5.0f;
    core.cam_theta_deg = 60.0f;
    core.cam_phi_deg = -90.0f;
    const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(core);
    const render::camera::Mat4 vp = camera.proj * camera.view;
    const auto apply = [](const render::camera::Mat4& m, std::array<float, 3> p) {
        std::array<double, 4> out{};
        for (int r = 0; r < 4; ++r) out[r] = double(m.at(r, 0)) * p[0] + m.at(r, 1) * p[1] + m.at(r, 2) * p[2] + m.at(r, 3);
        return out;
    };
    const auto expect_same = [](const std::array<double, 4>& a, const std::array<double, 4>& b, const char* what) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[r], b[r], 1e-4 * std::max(1.0, std::abs(b[r]))) << what << " row " << r;
    };
    for (const float h : {0.25f, 0.0f, -1.5f}) {
        SCOPED_TRACE("plane height " + std::to_string(h));
        terrain::params::ReflectionSettingsNative reflection;
        reflection.enabled = true;
        reflection.water_plane_height = h;
        const WaterReflectionRecord record = main_pass_water_record(reflection, camera);
        render::camera::Mat4 reflection_view_proj;
        std::copy(record.begin(), record.begin() + 16, reflection_view_proj.m.begin());
        const render::camera::Mat4 mirrored_view = water_mirrored_view(camera.view, h);
        for (const std::array<float, 3> p : {std::array<float, 3>{0.3f, -0.2f, 0.9f}, {-0.7f, 0.4f, -0.1f}, {0.3f, 0.1f, h}}) {
            // The mirrored camera sees (x, y, z) where the frame camera sees
            // (x, y, 2h - z); a point on the plane is its own mirror image.
            const std::array<float, 3> q{p[0], p[1], 2.0f * h - p[2]};
            expect_same(apply(reflection_view_proj, p), apply(vp, q), "reflection_view_proj");
            expect_same(apply(mirrored_view, p), apply(camera.view, q), "mirrored view");
            if (p[2] == h) expect_same(apply(reflection_view_proj, p), apply(vp, p), "point on the plane");
        }
        EXPECT_EQ((std::array<float, 4>{record[16], record[17], record[18], record[19]}),
                  (std::array<float, 4>{0.0f, 0.0f, 1.0f, -h}));
        EXPECT_EQ((std::array<float, 4>{record[28], record[29], record[30], record[31]}),
                  (std::array<float, 4>{1.0f, 0.0f, 0.5f, 0.0f}));  // the main pass samples the reflection
    }

    terrain::params::WaterOpticsSettingsNative optics;
    optics.mode = terrain::params::WaterOpticsModeNative::Physical;
    optics.color = foundation::math::Vec3{0.1f, 0.2f, 0.3f};
    optics.roughness = 0.4f;
    const WaterReflectionRecord with = with_optics(default_water_reflection_record(), optics);
    EXPECT_EQ((std::array<float, 4>{with[32], with[33], with[34], with[35]}),
              (std::array<float, 4>{1.0f, 0.0f, 1.0f, 0.4f}));
    EXPECT_EQ((std::array<float, 4>{with[36], with[37], with[38], with[39]}),
              (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.0f}));
}

}  // namespace
}  // namespace qv::terrain::renderer
