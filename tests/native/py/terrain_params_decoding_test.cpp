// The terrain settings decoders of the binding, exercised in an embedded
// interpreter: plain Python settings objects in, the decoded native records
// out -- including the groups that have no Python property.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "py/terrain/terrain_params_object.hpp"
#include "support/build_settings.hpp"

namespace qv::py::terrain {
namespace {

namespace tp = qv::terrain::params;

// A valid settings object `s`; the test's own lines then change it.
constexpr const char* kTerrainSettingsFixture = R"(
from types import SimpleNamespace as NS
import numpy as np
import _quarvex
s = NS(size_px=(64, 48), render_scale=1.0, terrain_span=100.0, msaa_samples=1, z_scale=1.0,
       cam_target=[0.0, 0.0, 0.0], cam_radius=250.0, cam_phi_deg=135.0, cam_theta_deg=45.0, cam_gamma_deg=0.0,
       fov_y_deg=45.0, clip=(0.1, 5000.0), exposure=1.0, gamma=2.2, albedo_mode="mix", colormap_strength=0.5,
       height_curve_mode="linear", height_curve_strength=0.0, height_curve_power=1.0,
       light=NS(light_type="directional", azimuth_deg=135.0, elevation_deg=35.0, intensity=3.0, color=[1, 1, 1]),
       ibl=None,
       shadows=NS(enabled=False, technique="PCSS", resolution=1024, cascades=2, max_distance=3000.0, softness=0.01,
                  intensity=1.0, slope_scale_bias=0.001, depth_bias=0.0005, normal_bias=0.0002),
       triplanar=NS(scale=6.0, blend_sharpness=4.0, normal_strength=1.0),
       pom=NS(enabled=False, scale=0.04, min_steps=8, max_steps=32, refine_steps=4, shadow=False, occlusion=False),
       lod=NS(level=0, bias=0.0, lod0_bias=0.0),
       sampling=NS(mag_filter="Linear", min_filter="Linear", mip_filter="Linear", anisotropy=8, address_u="Repeat",
                   address_v="Repeat", address_w="Repeat"),
       clamp=NS(height_range=(0.0, 100.0), slope_range=(0.0, 1.0), ambient_range=(0.0, 1.0), shadow_range=(0.0, 1.0),
                occlusion_range=(0.0, 1.0)),
       overlays=[])
)";

class TerrainParamsDecoding : public ::testing::Test {
protected:
    void SetUp() override {
        pyb::list path = pyb::module_::import("sys").attr("path");
        if (const std::string site = ::qv::testing::build_setting("QUARVEX_NUMPY_SITE"); !path.contains(site)) path.append(site);
        pyb::module_::import("_quarvex");
    }

    // The fixture changed by `lines` (Python statements on `s`).
    pyb::object settings(const std::string& lines = "") {
        pyb::dict scope;
        pyb::exec(kTerrainSettingsFixture, scope);
        pyb::exec(lines, scope);
        return scope["s"];
    }

    // Decoded through the Python class, as a user's object is.
    const terrain::TerrainRenderParams& decode(const std::string& lines = "") {
        kept_ = pyb::module_::import("_quarvex").attr("TerrainRenderParams")(settings(lines));
        return kept_.cast<const terrain::TerrainRenderParams&>();
    }

    // "TypeName: message" of the construction's exception.
    std::string refusal(const std::string& lines) {
        try {
            pyb::module_::import("_quarvex").attr("TerrainRenderParams")(settings(lines));
        } catch (pyb::error_already_set& e) {
            return pyb::str(e.type().attr("__name__")).cast<std::string>() + ": " + pyb::str(e.value()).cast<std::string>();
        }
        return "";
    }

    pyb::object kept_;
};

// The defaults of every group the settings object leaves out, and of the
// optional core values, written out value by value.
TEST_F(TerrainParamsDecoding, MissingOptionalGroupsTakeTheirDefaults) {
    const terrain::TerrainRenderParams& params = decode();
    const tp::TerrainParams& n = params.native;
    const tp::DecodedTerrainSettings& d = n.decoded;
    EXPECT_FLOAT_EQ(n.hue_variation_strength, 0.08f);
    EXPECT_EQ(n.material_slope_bias, 1.0f);
    EXPECT_FALSE(n.material_layer_centers || n.nodata_height_below || n.aa_seed || n.terrain_data_revision ||
                 n.vt_store || n.height_curve_lut || n.compiled_frame);
    EXPECT_EQ(n.ao_weight, 0.0f);
    EXPECT_EQ(n.lambert_contrast, 0.0f);
    EXPECT_FALSE(n.colormap_srgb || n.output_srgb_eotf);
    EXPECT_EQ(n.camera_mode, "screen");
    EXPECT_EQ(n.culling, "frustum");
    EXPECT_EQ(n.shading, "forward");
    EXPECT_EQ(n.prefetch_horizon_ms, 100.0f);
    EXPECT_EQ(n.vt_upload_budget_bytes, 16777216u);
    EXPECT_EQ(n.debug_mode, 0u);
    EXPECT_EQ(n.aa_samples, 1u);

    EXPECT_EQ(d.fog, (tp::FogSettingsNative{.density = 0.0f, .height_falloff = 0.0f, .base_height = 0.0f,
                                            .inscatter = {1.0f, 1.0f, 1.0f}}));
    EXPECT_EQ(d.reflection, (tp::ReflectionSettingsNative{.intensity = 0.8f, .fresnel_power = 5.0f,
                                                          .wave_strength = 0.02f, .shore_atten_width = 0.3f,
                                                          .water_plane_height = 0.0f, .enabled = false}));
    EXPECT_EQ(d.detail, (tp::DetailSettingsNative{.detail_normal_path = std::nullopt, .detail_scale = 2.0f,
                                                  .normal_strength = 0.3f, .albedo_noise = 0.1f, .fade_start = 50.0f,
                                                  .fade_end = 200.0f, .detail_sigma_px = 3.0f,
                                                  .detail_strength = 0.0f, .enabled = false}));
    EXPECT_EQ(d.height_ao, (tp::HeightAoSettingsNative{.resolution_scale = 0.5f, .directions = 6, .steps = 16,
                                                       .max_distance = 200.0f, .strength = 1.0f, .enabled = false,
                                                       .blur = false}));
    EXPECT_EQ(d.sun_visibility, (tp::SunVisibilitySettingsNative{.mode = "hard", .resolution_scale = 0.5f,
                                                                 .samples = 4, .steps = 24, .max_distance = 400.0f,
                                                                 .softness = 1.0f, .bias = 0.01f, .enabled = false}));
    EXPECT_EQ(d.bloom, (tp::BloomSettingsNative{.threshold = 1.5f, .softness = 0.5f, .intensity = 0.3f,
                                                .radius = 1.0f, .enabled = false}));
    EXPECT_EQ(d.materials,
              (tp::MaterialLayerSettingsNative{
                  .normal_path = std::nullopt, .roughness_path = std::nullopt, .mask_path = std::nullopt,
                  .albedo_path = std::nullopt, .snow_altitude_min = 2000.0f, .snow_altitude_blend = 500.0f,
                  .snow_slope_max = 45.0f, .snow_slope_blend = 15.0f, .snow_aspect_influence = 0.3f,
                  .snow_color = {0.95f, 0.95f, 0.98f}, .snow_roughness = 0.4f, .snow_subsurface_strength = 0.0f,
                  .snow_subsurface_tint = {1.0f, 1.0f, 1.0f}, .rock_slope_min = 45.0f, .rock_slope_blend = 10.0f,
                  .rock_color = {0.35f, 0.32f, 0.28f}, .rock_roughness = 0.8f, .rock_subsurface_strength = 0.0f,
                  .rock_subsurface_tint = {1.0f, 1.0f, 1.0f}, .wetness_strength = 0.3f,
                  .wetness_slope_influence = 0.5f, .wetness_subsurface_strength = 0.0f,
                  .wetness_subsurface_tint = {1.0f, 1.0f, 1.0f}, .macro_scale = 3.5f, .detail_scale = 18.0f,
                  .octaves = 4, .snow_macro_amplitude = 0.0f, .snow_detail_amplitude = 0.0f,
                  .rock_macro_amplitude = 0.0f, .rock_detail_amplitude = 0.0f, .wetness_macro_amplitude = 0.0f,
                  .wetness_detail_amplitude = 0.0f, .snow_enabled = false, .rock_enabled = false,
                  .wetness_enabled = false}));
    EXPECT_EQ(d.vector_overlay,
              (tp::VectorOverlaySettingsNative{.halo_color = {0.0f, 0.0f, 0.0f, 0.5f},
                                               .contour_color = {0.0f, 0.0f, 0.0f, 0.8f}, .depth_bias = 0.001f,
                                               .depth_bias_slope = 1.0f, .halo_width = 2.0f, .halo_blur = 1.0f,
                                               .contour_width = 1.0f, .depth_test = false, .halo_enabled = false,
                                               .contour_enabled = false}));
    EXPECT_EQ(d.tonemap, (tp::TonemapSettingsNative{.lut_path = std::nullopt,
                                                    .tonemap_operator = tp::TonemapOperatorNative::Aces,
                                                    .white_point = 4.0f, .lut_strength = 1.0f, .temperature = 6500.0f,
                                                    .tint = 0.0f, .lut_enabled = false,
                                                    .white_balance_enabled = false}));
    EXPECT_EQ(d.aov, (tp::AovSettingsNative{.format = "png", .output_dir = std::nullopt, .enabled = false,
                                            .albedo = true, .normal = true, .depth = true, .source_id = false}));
    EXPECT_EQ(d.screen_space, (tp::ScreenSpaceSettingsNative{.ssao_radius = 1.5f, .ssao_intensity = 1.0f,
                                                             .ssgi_intensity = 1.0f, .ssr_intensity = 1.0f,
                                                             .temporal_alpha = 0.1f, .enabled = false,
                                                             .ssao_enabled = false, .ssgi_enabled = false,
                                                             .ssr_enabled = false, .taa_enabled = false}));
    EXPECT_EQ(d.dof, (tp::DofSettingsNative{.f_stop = 5.6f, .focus_distance = 100.0f, .focal_length = 50.0f,
                                            .tilt_pitch = 0.0f, .tilt_yaw = 0.0f, .debug_mode = 0,
                                            .quality = tp::DofQualityNative::Medium, .enabled = false,
                                            .method = tp::DofMethodNative::Gather, .show_coc = false}));
    EXPECT_EQ(d.motion_blur, (tp::MotionBlurSettingsNative{.seed = std::nullopt, .samples = 8, .shutter_open = 0.0f,
                                                           .shutter_close = 0.5f, .cam_phi_delta = 0.0f,
                                                           .cam_theta_delta = 0.0f, .cam_radius_delta = 0.0f,
                                                           .enabled = false}));
    EXPECT_EQ(d.lens_effects, (tp::LensEffectsSettingsNative{.distortion = 0.0f, .chromatic_aberration = 0.0f,
                                                             .vignette_strength = 0.0f, .vignette_radius = 0.7f,
                                                             .vignette_softness = 0.3f, .enabled = false}));
    EXPECT_EQ(d.denoise, (tp::DenoiseSettingsNative{.iterations = 3, .sigma_color = 0.1f, .sigma_normal = 0.1f,
                                                    .sigma_depth = 0.1f, .edge_stopping = 1.0f,
                                                    .method = tp::DenoiseMethodNative::Atrous, .enabled = false}));
    EXPECT_EQ(d.volumetrics,
              (tp::VolumetricsSettingsNative{.density = 0.01f, .height_falloff = 0.1f, .base_height = 0.0f,
                                             .scattering = 0.5f, .absorption = 0.1f, .phase_g = 0.0f,
                                             .shaft_intensity = 1.0f, .shaft_samples = 32,
                                             .mode = tp::VolumetricsModeNative::Uniform, .enabled = false,
                                             .light_shafts = false, .use_shadows = true, .half_res = false}));
    EXPECT_EQ(d.probes, (tp::ProbeSettingsNative{.origin = std::nullopt, .spacing = std::nullopt,
                                                 .fallback_blend_distance = std::nullopt, .grid_dims = {8, 8},
                                                 .height_offset = 5.0f, .ray_count = 64,
                                                 .sky_color = {0.6f, 0.75f, 1.0f}, .sky_intensity = 1.0f,
                                                 .enabled = false}));
    EXPECT_EQ(d.reflection_probes,
              (tp::ReflectionProbeSettingsNative{.origin = std::nullopt, .spacing = std::nullopt,
                                                 .fallback_blend_distance = std::nullopt, .grid_dims = {4, 4},
                                                 .height_offset = 5.0f, .resolution = 16, .ray_count = 64,
                                                 .trace_steps = 192, .trace_refine_steps = 5, .strength = 1.0f,
                                                 .enabled = false}));
    EXPECT_EQ(d.vt, (tp::TerrainVTSettingsNative{.layers = {}, .atlas_size = 4096, .residency_budget_mb = 256.0f,
                                                 .max_mip_levels = 8, .enabled = false, .use_feedback = true}));
    EXPECT_EQ(tp::TerrainVTLayerNative{}, (tp::TerrainVTLayerNative{.family = "", .virtual_size_px = {4096, 4096},
                                                                    .fallback = {0.5f, 0.5f, 0.5f, 1.0f},
                                                                    .tile_size = 248, .tile_border = 4}));
    const tp::SkySettingsNative& sky = d.sky;
    EXPECT_FALSE(sky.lut_handle.has_value());
    EXPECT_EQ(sky.model, tp::SkyModelNative::HosekWilkie);
    EXPECT_EQ(sky.turbidity, 2.0f);
    EXPECT_EQ(sky.ground_albedo, 0.3f);
    EXPECT_EQ(sky.ozone_du, 300.0f);
    EXPECT_EQ(sky.mie_g, 0.8f);
    EXPECT_EQ(sky.sun_intensity, 1.0f);
    EXPECT_EQ(sky.sun_size, 1.0f);
    EXPECT_EQ(sky.aerial_density, 1.0f);
    EXPECT_EQ(sky.sky_exposure, 1.0f);
    EXPECT_FALSE(sky.enabled);
    EXPECT_TRUE(sky.aerial_perspective);
    const tp::WaterOpticsSettingsNative& water = n.water_optics;
    EXPECT_FALSE(water.surface_height || water.surface_normals || water.color);
    EXPECT_EQ(water.roughness, 0.0f);
    EXPECT_EQ(water.mode, tp::WaterOpticsModeNative::Procedural);
}

TEST_F(TerrainParamsDecoding, GroupsThatRaiseOnEveryAttributeTakeTheirDefaults) {
    const tp::DecodedTerrainSettings& d = decode(R"(
class Raising:
    def __getattr__(self, name):
        raise RuntimeError(name)
for group in ("fog", "reflection", "height_ao", "sun_visibility", "bloom", "materials", "vector_overlay", "tonemap",
              "aov", "screen_space", "dof", "motion_blur", "lens_effects", "denoise", "volumetrics", "probes",
              "reflection_probes", "vt"):
    setattr(s, group, Raising())
)")
                                                .native.decoded;
    EXPECT_EQ(d.fog, tp::FogSettingsNative{});
    EXPECT_EQ(d.materials, tp::MaterialLayerSettingsNative{});
    EXPECT_EQ(d.tonemap, tp::TonemapSettingsNative{});
    EXPECT_EQ(d.probes, tp::ProbeSettingsNative{});
    EXPECT_EQ(d.vt, tp::TerrainVTSettingsNative{});
    EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(TerrainParamsDecoding, AnInterruptWhileAGroupIsReadIsNoMissingGroup) {
    // Ordinary failures of a group's attributes take defaults (above); a
    // Ctrl-C or an exit raised while one is read reaches the caller.
    for (const char* raised : {"KeyboardInterrupt", "SystemExit"}) {
        const std::string lines = std::string("class Raising:\n    def __getattr__(self, name):\n        raise ") + raised +
                                  "()\ns.fog = Raising()\n";
        EXPECT_EQ(refusal(lines), std::string(raised) + ": ") << raised;
        PyErr_Clear();
    }
}

TEST_F(TerrainParamsDecoding, PostProcessingKeywords) {
    const tp::DecodedTerrainSettings& d = decode(R"(
s.tonemap = NS(operator="ACES", white_point="bright", lut_path=5)
s.dof = NS(quality="High", method="Separable", tilt_pitch=90, debug_mode=2.0)
s.denoise = NS(method="OIDN", iterations=5)
s.screen_space = NS(taa_enabled=True)
s.aov = NS(output_dir=3, format="EXR")
s.motion_blur = NS(seed=-1, samples=16.0)
s.lens_effects = NS(vignette_radius=float("inf"))
s.volumetrics = NS(mode="Height", shaft_samples=16.0, use_shadows=0)
)")
                                                .native.decoded;
    EXPECT_EQ(d.tonemap.tonemap_operator, tp::TonemapOperatorNative::Aces);
    EXPECT_EQ(d.tonemap.white_point, 4.0f);
    EXPECT_FALSE(d.tonemap.lut_path.has_value());
    EXPECT_EQ(d.dof.quality, tp::DofQualityNative::Medium);
    EXPECT_EQ(d.dof.method, tp::DofMethodNative::Gather);
    EXPECT_NEAR(d.dof.tilt_pitch, 1.5707964f, 1e-7f);
    EXPECT_EQ(d.dof.debug_mode, 0u);
    EXPECT_EQ(d.denoise.method, tp::DenoiseMethodNative::Atrous);
    EXPECT_EQ(d.denoise.iterations, 5u);
    EXPECT_TRUE(d.screen_space.enabled);
    EXPECT_TRUE(d.screen_space.taa_enabled);
    EXPECT_FALSE(d.aov.output_dir.has_value());
    EXPECT_EQ(d.aov.format, "EXR");
    EXPECT_FALSE(d.motion_blur.seed.has_value());
    EXPECT_EQ(d.motion_blur.samples, 8u);
    EXPECT_TRUE(std::isinf(d.lens_effects.vignette_radius));
    EXPECT_EQ(d.volumetrics.mode, tp::VolumetricsModeNative::Uniform);
    EXPECT_EQ(d.volumetrics.shaft_samples, 32u);
    EXPECT_TRUE(d.volumetrics.use_shadows);

    const auto& mixed = decode("s.tonemap = NS(operator='Uncharted2')\ns.denoise = NS(method='none')").native.decoded;
    EXPECT_EQ(mixed.tonemap.tonemap_operator, tp::TonemapOperatorNative::Uncharted2);
    EXPECT_EQ(mixed.denoise.method, tp::DenoiseMethodNative::None);
}

TEST_F(TerrainParamsDecoding, Probes) {
    const auto& on = decode("s.probes = NS(enabled=True)\ns.reflection_probes = NS(enabled=True)").native.decoded;
    tp::ProbeSettingsNative expected;
    expected.enabled = true;
    EXPECT_EQ(on.probes, expected);
    tp::ReflectionProbeSettingsNative expected_reflection;
    expected_reflection.enabled = true;
    EXPECT_EQ(on.reflection_probes, expected_reflection);

    EXPECT_EQ(decode("s.probes = NS(enabled=1, grid_dims=(16, 16))").native.decoded.probes, tp::ProbeSettingsNative{});

    const auto& d = decode(R"(
s.probes = NS(enabled=np.bool_(True), grid_dims=[16, 16], sky_color=[0.1], fallback_blend_distance=25, origin=(1, 2))
s.reflection_probes = NS(enabled=True, grid_dims=(16, -1), fallback_blend_distance=25)
)")
                        .native.decoded;
    EXPECT_EQ(d.probes.grid_dims, (std::array<std::uint32_t, 2>{8, 8}));
    EXPECT_EQ(d.probes.sky_color, (foundation::math::Vec3{0.1f, 0.75f, 1.0f}));
    EXPECT_EQ(d.probes.fallback_blend_distance, 25.0f);
    EXPECT_EQ(d.probes.origin, (tp::F32Pair{1.0f, 2.0f}));
    EXPECT_EQ(d.reflection_probes.grid_dims, (std::array<std::uint32_t, 2>{4, 4}));
    EXPECT_EQ(d.reflection_probes.fallback_blend_distance, (tp::F32Pair{25.0f, 25.0f}));

    const auto& pairs = decode(R"(
s.probes = NS(enabled=True, grid_dims=(16, 16), fallback_blend_distance=(1, 2), sky_color="blue")
s.reflection_probes = NS(enabled=True, fallback_blend_distance=(10, 40))
)")
                            .native.decoded;
    EXPECT_EQ(pairs.probes.grid_dims, (std::array<std::uint32_t, 2>{16, 16}));
    EXPECT_FALSE(pairs.probes.fallback_blend_distance.has_value());
    EXPECT_EQ(pairs.probes.sky_color, tp::kDefaultProbeSkyColor);
    EXPECT_EQ(pairs.reflection_probes.fallback_blend_distance, (tp::F32Pair{10.0f, 40.0f}));
    EXPECT_FALSE(decode("s.reflection_probes = NS(enabled=True, fallback_blend_distance=[10, 40])")
                     .native.decoded.reflection_probes.fallback_blend_distance.has_value());
}

TEST_F(TerrainParamsDecoding, VirtualTexturing) {
    EXPECT_EQ(decode("s.vt = None").native.decoded.vt, tp::TerrainVTSettingsNative{});
    EXPECT_EQ(decode("s.vt = NS(enabled=1, layers=[NS(family='albedo')])").native.decoded.vt,
              tp::TerrainVTSettingsNative{});
    const tp::TerrainVTSettingsNative& vt = decode(R"(
s.vt = NS(enabled=True, atlas_size="big", residency_budget_mb=-3, use_feedback=False, layers=[
    NS(family="albedo", virtual_size_px=[2048, 2048], fallback=[1, 0, 0]),
    NS(virtual_size_px=(2048, 1024)),
    NS(family=7),
    NS(family="normal", virtual_size_px=(2048, 1024), fallback=[1, 0, 0, 1, 9], tile_size=0),
])
)")
                                                .native.decoded.vt;
    EXPECT_TRUE(vt.enabled);
    EXPECT_EQ(vt.atlas_size, 4096u);
    EXPECT_EQ(vt.residency_budget_mb, -3.0f);
    EXPECT_FALSE(vt.use_feedback);
    ASSERT_EQ(vt.layers.size(), 2u) << "layers without a text family are left out";
    EXPECT_EQ(vt.layers[0].family, "albedo");
    EXPECT_EQ(vt.layers[0].virtual_size_px, (std::array<std::uint32_t, 2>{4096, 4096}));
    EXPECT_EQ(vt.layers[0].fallback, (foundation::math::Vec4{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(vt.layers[1].family, "normal");
    EXPECT_EQ(vt.layers[1].virtual_size_px, (std::array<std::uint32_t, 2>{2048, 1024}));
    EXPECT_EQ(vt.layers[1].fallback, (foundation::math::Vec4{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(vt.layers[1].tile_size, 0u);
    EXPECT_TRUE(decode("s.vt = NS(enabled=True, layers='albedo')").native.decoded.vt.layers.empty());
}

TEST_F(TerrainParamsDecoding, MaterialLayersAndVectorOverlay) {
    const tp::DecodedTerrainSettings& d = decode(R"(
s.materials = NS(snow_enabled=1, rock_enabled=True, snow_altitude_min="high", snow_altitude_blend=float("nan"),
                 rock_color=[0.1, 0.2, 0.3, 0.4], snow_color=[0.5], wetness_subsurface_tint="red",
                 albedo_path="", mask_path="a.png", normal_path=5,
                 variation=NS(octaves=-1, macro_scale=2))
s.vector_overlay = NS(contour_color=[1, 0, 0], halo_width=None, halo_color=(1, 1, 1), depth_test=True)
)")
                                                .native.decoded;
    const tp::MaterialLayerSettingsNative& m = d.materials;
    EXPECT_FALSE(m.snow_enabled) << "an int is no bool";
    EXPECT_TRUE(m.rock_enabled);
    EXPECT_EQ(m.snow_altitude_min, 2000.0f);
    EXPECT_TRUE(std::isnan(m.snow_altitude_blend));
    EXPECT_EQ(m.rock_color, (foundation::math::Vec3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(m.snow_color, (foundation::math::Vec3{0.5f, 0.95f, 0.98f}));
    EXPECT_EQ(m.wetness_subsurface_tint, (foundation::math::Vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(m.albedo_path.has_value());
    EXPECT_EQ(m.mask_path, "a.png");
    EXPECT_FALSE(m.normal_path.has_value());
    EXPECT_EQ(m.octaves, 4u);
    EXPECT_EQ(m.macro_scale, 2.0f);
    EXPECT_EQ(m.detail_scale, 18.0f);
    EXPECT_EQ(d.vector_overlay.contour_color, (foundation::math::Vec4{1.0f, 0.0f, 0.0f, 0.8f}));
    EXPECT_EQ(d.vector_overlay.halo_color, (foundation::math::Vec4{1.0f, 1.0f, 1.0f, 0.5f}));
    EXPECT_EQ(d.vector_overlay.halo_width, 2.0f);
    EXPECT_TRUE(d.vector_overlay.depth_test);

    EXPECT_EQ(decode("s.materials = NS(rock_color=[], variation=NS(octaves=2.0))").native.decoded.materials,
              tp::MaterialLayerSettingsNative{});
}

TEST_F(TerrainParamsDecoding, LenientEffects) {
    const tp::DecodedTerrainSettings& d = decode(R"(
s.fog = NS(inscatter=[0.2], density="thick")
s.bloom = NS(enabled=1, threshold=float("nan"), radius="wide")
s.height_ao = NS(steps=8.0, directions=-1, enabled=np.bool_(True))
s.sun_visibility = NS(mode="anything", samples=True)
s.reflection = NS(enabled=True, intensity=2)
)")
                                                .native.decoded;
    EXPECT_EQ(d.fog.inscatter, (foundation::math::Vec3{0.2f, 1.0f, 1.0f}));
    EXPECT_EQ(d.fog.density, 0.0f);
    EXPECT_FALSE(d.bloom.enabled);
    EXPECT_TRUE(std::isnan(d.bloom.threshold));
    EXPECT_EQ(d.bloom.radius, 1.0f);
    EXPECT_EQ(d.height_ao.steps, 16u);
    EXPECT_EQ(d.height_ao.directions, 6u);
    EXPECT_TRUE(d.height_ao.enabled);
    EXPECT_EQ(d.sun_visibility.mode, "anything");
    EXPECT_EQ(d.sun_visibility.samples, 1u) << "True is the integer 1";
    EXPECT_TRUE(d.reflection.enabled);
    EXPECT_EQ(d.reflection.intensity, 2.0f);

    EXPECT_EQ(decode("s.fog = NS(inscatter=[0.2, 0.3, 0.4, 0.5])").native.decoded.fog.inscatter,
              (foundation::math::Vec3{0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(decode("s.fog = NS(inscatter=[0.2, 'x'])").native.decoded.fog.inscatter, (foundation::math::Vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(decode("s.sun_visibility = NS(mode=3)").native.decoded.sun_visibility.mode, "hard");
}

TEST_F(TerrainParamsDecoding, Detail) {
    const auto& d = decode("s.detail = NS(enabled=True, detail_strength=0.5, detail_normal_path=' n.png ')").native.decoded;
    EXPECT_EQ(d.detail.detail_normal_path, " n.png ");
    EXPECT_EQ(d.detail.detail_strength, 0.5f);
    EXPECT_EQ(d.detail.detail_sigma_px, 3.0f);
    EXPECT_EQ(decode("s.detail = None").native.decoded.detail, tp::DetailSettingsNative{});
    EXPECT_EQ(refusal("s.detail = NS(enabled=True, detail_strength=0.5, detail_normal_path=None)"),
              "ValueError: detail_normal_path is required when detail is enabled and detail_strength > 0");
    EXPECT_EQ(refusal("s.detail = NS(enabled=False, detail_strength=1.5)"),
              "ValueError: detail_strength must be in [0, 1]");
    EXPECT_EQ(refusal("s.detail = NS(detail_normal_path=5)"),
              "ValueError: detail_normal_path must be a non-empty string or None");
    EXPECT_EQ(refusal("s.detail = NS(detail_normal_path='  ')"), "ValueError: detail_normal_path must not be empty");
    EXPECT_EQ(refusal("s.detail = NS(detail_sigma_px=0.0)"), "ValueError: detail_sigma_px must be > 0");
    EXPECT_EQ(refusal("s.detail = NS(detail_sigma_px='x')"), "ValueError: detail_sigma_px must be a float value");
    EXPECT_EQ(refusal(R"(
class Detail:
    @property
    def detail_sigma_px(self):
        raise KeyError("sigma")
s.detail = Detail()
)"),
              "KeyError: 'sigma'");
}

TEST_F(TerrainParamsDecoding, WaterOptics) {
    for (const char* absent : {"s.water = None", "s.water = NS()", "s.water = NS(optics=None)"})
        EXPECT_EQ(decode(absent).native.water_optics.mode, tp::WaterOpticsModeNative::Procedural) << absent;

    const tp::WaterOpticsSettingsNative& w = decode(R"(
class Wrapped:
    def __init__(self, a): self._array = a
heights = np.arange(12, dtype=np.float32).reshape(3, 4)[:, ::2]
normals = np.zeros((5, 5, 3), dtype=np.float32); normals[..., 2] = 1
s.water = NS(optics=NS(mode="physical", roughness=1.0, color=(0, 0.5, 1), surface_height=Wrapped(heights),
                       surface_normals=normals))
)")
                                                .native.water_optics;
    EXPECT_EQ(w.mode, tp::WaterOpticsModeNative::Physical);
    EXPECT_EQ(w.roughness, 1.0f);
    EXPECT_EQ(w.color, (foundation::math::Vec3{0.0f, 0.5f, 1.0f}));
    ASSERT_TRUE(w.surface_height.has_value());
    EXPECT_EQ(w.surface_height->rows, 3u);
    EXPECT_EQ(w.surface_height->columns, 2u);
    EXPECT_EQ(w.surface_height->at(2, 1), 10.0f) << "strided arrays are read as they are laid out";
    EXPECT_EQ(w.surface_normals->rows, 5u);

    const auto& wide = decode(R"(
s.water = NS(optics=NS(mode="procedural", roughness=0, color=None,
                       surface_height=np.array([[0.1, 0.2], [0.3, 0.4]], dtype=np.float64), surface_normals=None))
)")
                           .native.water_optics;
    EXPECT_EQ(wide.surface_height->at(1, 0), 0.3f) << "float64 goes through the sequence path, rounded";
    EXPECT_FALSE(wide.surface_normals.has_value());

    const std::string optics = "s.water = NS(optics=NS(mode='physical', roughness=0.5, color=None, "
                               "surface_height=None, surface_normals=None))\n";
    EXPECT_EQ(refusal(optics + "del s.water.optics.mode"),
              "AttributeError: 'types.SimpleNamespace' object has no attribute 'mode'");
    EXPECT_EQ(refusal(optics + "s.water.optics.mode = ' physical'"),
              "ValueError: water optics mode must be physical or procedural");
    EXPECT_EQ(refusal(optics + "s.water.optics.roughness = 1.0000001"), "ValueError: water roughness must be in [0, 1]");
    EXPECT_EQ(refusal(optics + "s.water.optics.color = (0, 0, 1.5)"), "ValueError: water color must be in [0, 1]");
    EXPECT_EQ(refusal(optics + "s.water.optics.surface_height = [[1, 2], [3]]"),
              "ValueError: water height must be a finite rectangular grid");
    EXPECT_EQ(refusal(optics + "s.water.optics.surface_normals = np.ones((4, 4, 4), dtype=np.float32)"),
              "ValueError: water normals must have three components");
    EXPECT_EQ(refusal(optics + "n = np.ones((4, 4, 3), dtype=np.float32); n[1, 2, 2] = 0\n"
                               "s.water.optics.surface_normals = n"),
              "ValueError: water normals must be a finite rectangular grid with positive Z for a heightfield");
    EXPECT_EQ(refusal(optics + "s.water.optics.surface_normals = [[[0, 0, 1], [0, 0]], [[0, 0, 1], [0, 0, 1]]]")
                  .rfind("ValueError: ", 0),
              0u);
}

TEST_F(TerrainParamsDecoding, SkyWithATableHandle) {
    const std::string handle = "h = _quarvex.atmosphere_bake_luts(turbidity=3.0)\n";
    const auto& sky = decode(handle + "s.sky = NS(model='voduza', lut_handle=h, turbidity=3.0, enabled=True)")
                          .native.decoded.sky;
    EXPECT_EQ(sky.model, tp::SkyModelNative::Voduza);
    ASSERT_TRUE(sky.lut_handle.has_value());
    EXPECT_EQ(sky.turbidity, 3.0f);
    EXPECT_TRUE(sky.enabled);

    EXPECT_EQ(refusal(handle + "s.sky = NS(model='voduza', lut_handle=h, turbidity=3.5)"),
              "ValueError: sky.turbidity=3.5 does not match the exact LUT handle value 3; refusing to substitute or "
              "relabel transport");
    EXPECT_EQ(refusal(handle + "s.sky = NS(model='preetham', lut_handle=h)"),
              "ValueError: sky.lut_handle requires sky.model='voduza'");
    EXPECT_EQ(refusal("s.sky = NS(model='voduza', lut_handle='h')"),
              "TypeError: sky.lut_handle must be an AtmosphereLutHandle returned by atmosphere_bake_luts()");
    EXPECT_EQ(refusal("s.sky = NS(model='voduza', ozone_du=350)").rfind(
                  "RuntimeError: VODUZA TerrainRenderer could not resolve the shipped LUT bank: ", 0),
              0u);
    EXPECT_EQ(refusal("s.sky = NS(enabled=None)").rfind("TypeError: ", 0), 0u);
    EXPECT_EQ(refusal("s.sky = NS(turbidity=None)").rfind("TypeError: ", 0), 0u);
    EXPECT_EQ(decode("s.sky = NS(model='legacy', sun_size=-0.0)").native.decoded.sky.model,
              tp::SkyModelNative::Approximate);
    EXPECT_TRUE(decode("s.sky = NS(model='voduza')").native.decoded.sky.lut_handle.has_value())
        << "the shipped bank serves the default values, also when the sky is off";
}

TEST_F(TerrainParamsDecoding, LightShadowAndSamplerGroups) {
    const tp::DecodedTerrainSettings& d = decode(R"(
s.light = NS(light_type="point", azimuth_deg=90, elevation_deg=0, intensity=-2, color=[1, float("nan"), 1])
s.shadows.enabled = 0
s.shadows.technique = None
s.shadows.max_distance = "far"
s.shadows.pcss_light_radius = "x"
s.sampling.anisotropy = 32
s.sampling.mag_filter = "linear"
s.sampling.address_u = "clamp"
s.clamp.height_range = (10.0, 0.0)
s.lod = NS(level=-3, bias=0.5, lod0_bias=True)
)")
                                                .native.decoded;
    EXPECT_NEAR(d.light.direction[1], 1.0f, 1e-6f);
    EXPECT_EQ(d.light.intensity, 0.0f);
    EXPECT_TRUE(std::isnan(d.light.color[1]));
    EXPECT_TRUE(d.shadows.enabled) << "a value that is no bool switches shadows on";
    EXPECT_EQ(d.shadows.technique, "PCSS");
    EXPECT_EQ(d.shadows.max_distance, 3000.0f);
    EXPECT_EQ(d.shadows.pcss_light_radius, 0.0f);
    EXPECT_EQ(d.shadows.resolution, 1024u);
    EXPECT_EQ(d.sampling.anisotropy, 16u);
    EXPECT_EQ(d.sampling.mag_filter, tp::FilterModeNative::Linear);
    EXPECT_EQ(d.sampling.address_u, tp::AddressModeNative::ClampToEdge);
    EXPECT_EQ(d.clamp.height_range, (tp::F32Pair{10.0f, 0.0f})) << "bounds are not compared";
    EXPECT_EQ(d.lod.level, -3);
    EXPECT_EQ(d.lod.lod0_bias, 1.0f);
    const tp::LightSettingsNative point_light = d.light;
    const auto& directional = decode(R"(
s.light = NS(light_type="directional", azimuth_deg=90, elevation_deg=0, intensity=-2, color=[1, float("nan"), 1])
)")
                                  .native.decoded.light;
    EXPECT_EQ(directional.direction, point_light.direction) << "the light type changes nothing";
    EXPECT_EQ(directional.intensity, point_light.intensity);

    EXPECT_EQ(refusal("s.shadows.enabled = np.bool_(False); del s.shadows.max_distance"),
              "AttributeError: 'types.SimpleNamespace' object has no attribute 'max_distance'");
    EXPECT_FALSE(decode("s.shadows.enabled = np.bool_(False)").native.decoded.shadows.enabled);
    EXPECT_EQ(refusal("s.light.light_type = 3").rfind("TypeError: ", 0), 0u);
    EXPECT_EQ(refusal("s.pom.min_steps = 2.0").rfind("TypeError: ", 0), 0u);
    EXPECT_EQ(refusal("s.lod.level = 2**40"), "ValueError: lod.level must fit in a 32-bit integer");
    EXPECT_EQ(refusal("s.sampling.mag_filter = 'bilinear'"),
              "ValueError: sampling.mag_filter must be 'Linear' or 'Nearest', got bilinear");
    EXPECT_EQ(refusal("s.shadows.resolution = -1"), "ValueError: resolution must fit in u32");
    EXPECT_EQ(refusal("s.shadows.cascades = 5"),
              "ValueError: Render error: shadow cascade count must be within 1..=4, got 5");
    EXPECT_EQ(refusal("s.shadows.light_size = 0"), "ValueError: light_size must be > 0");
    EXPECT_EQ(refusal("s.shadows.pcss_filter_radius = -1"), "ValueError: pcss_filter_radius must be >= 0");
}

TEST_F(TerrainParamsDecoding, ClonesReleasedWithoutTheLockDeferTheirReferences) {
    pyb::object s = settings();
    pyb::object light = s.attr("light");
    const Py_ssize_t before = Py_REFCNT(light.ptr());
    std::optional<terrain::TerrainRenderParams> clone = terrain::from_python_params(s).clone();
    EXPECT_EQ(Py_REFCNT(light.ptr()), before + 1) << "the decoded settings keep the light object";
    {
        pyb::gil_scoped_release unlocked;
        std::thread([&clone] { clone.reset(); }).join();
    }
    EXPECT_EQ(terrain::deferred_python_ref_count(), 1u);
    EXPECT_EQ(Py_REFCNT(light.ptr()), before + 1) << "nothing was released without the lock";
    terrain::release_deferred_python_refs();
    EXPECT_EQ(terrain::deferred_python_ref_count(), 0u);
    EXPECT_EQ(Py_REFCNT(light.ptr()), before);
}

}  // namespace
}  // namespace qv::py::terrain
