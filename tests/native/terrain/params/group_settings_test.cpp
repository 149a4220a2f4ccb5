#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/atmosphere/config.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/params/water_optics.hpp"

namespace qv::terrain::params {
namespace {

std::string group_refusal(const Result<void>& result) { return result.ok() ? "" : result.error().message(); }

// Sky inputs with one value given.
template <class F>
SkyInputs sky_inputs(F given) {
    SkyInputs inputs;
    given(inputs);
    return inputs;
}

TEST(TerrainLightSettings, DirectionFromAzimuthAndElevation) {
    const std::vector<float> white{1.0f, 1.0f, 1.0f};
    const auto up = light_settings_from(0.0f, 90.0f, 1.0f, white).value();
    EXPECT_NEAR(up.direction[0], 0.0f, 1e-6f);
    EXPECT_NEAR(up.direction[1], 0.0f, 1e-6f);
    EXPECT_NEAR(up.direction[2], 1.0f, 1e-6f);
    const auto east = light_settings_from(90.0f, 0.0f, -2.0f, white).value();
    EXPECT_NEAR(east.direction[0], 0.0f, 1e-6f);
    EXPECT_NEAR(east.direction[1], 1.0f, 1e-6f);
    EXPECT_EQ(east.intensity, 0.0f) << "a negative intensity is raised to 0";
}

TEST(TerrainLightSettings, ColourNeedsThreeComponentsButNoRange) {
    const std::vector<float> two{1.0f, 1.0f};
    EXPECT_EQ(light_settings_from(0, 45, 1, two).error().message(), "light.color must contain exactly three components");
    const std::vector<float> with_nan{1.0f, std::nanf(""), 1.0f};
    EXPECT_TRUE(std::isnan(light_settings_from(0, 45, 1, with_nan).value().color[1]));
    EXPECT_EQ(light_color_type_error().message(), "light.color must be a sequence of three floats");
}

TEST(TerrainShadowSettings, SoftShadowSizes) {
    EXPECT_TRUE(check_soft_shadow_sizes(0.0f, 6.0f, 4.0f, 1.0f).ok());
    EXPECT_EQ(group_refusal(check_soft_shadow_sizes(NAN, 6.0f, 4.0f, 1.0f)), "pcss_light_radius must be finite");
    EXPECT_EQ(group_refusal(check_soft_shadow_sizes(0.0f, -1.0f, 4.0f, 1.0f)), "pcss_blocker_radius must be >= 0");
    EXPECT_EQ(group_refusal(check_soft_shadow_sizes(0.0f, 6.0f, -1.0f, 1.0f)), "pcss_filter_radius must be >= 0");
    EXPECT_EQ(group_refusal(check_soft_shadow_sizes(0.0f, 6.0f, 4.0f, INFINITY)), "light_size must be finite");
    EXPECT_EQ(group_refusal(check_soft_shadow_sizes(0.0f, 6.0f, 4.0f, 0.0f)), "light_size must be > 0");
}

TEST(TerrainShadowSettings, DimensionsCarryTheShadowSystemsText) {
    const auto ok = validate_shadow_dimensions(2048, 4);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->resolution, 2048u);
    struct Case {
        std::int64_t resolution;
        std::int64_t cascades;
        const char* message;
    };
    for (const Case& c : {
             Case{3000, 4, "Render error: shadow resolution must be a positive power of two, got 3000"},
             Case{0, 4, "Render error: shadow resolution must be a positive power of two, got 0"},
             Case{-1, 4, "resolution must fit in u32"},
             Case{1024, 4294967296LL, "cascades must fit in u32"},
             Case{1024, 5, "Render error: shadow cascade count must be within 1..=4, got 5"},
             Case{1024, 0, "Render error: shadow cascade count must be within 1..=4, got 0"},
         }) {
        const auto refused = validate_shadow_dimensions(c.resolution, c.cascades);
        ASSERT_FALSE(refused.ok()) << c.message;
        EXPECT_EQ(refused.error().message(), c.message);
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    }
}

TEST(TerrainSurfaceSettings, CountsBeyond32BitsAreRefused) {
    EXPECT_EQ(i32_setting(-5, "lod.level").value(), -5);
    EXPECT_EQ(i32_setting(1LL << 40, "pom.max_steps").error().message(), "pom.max_steps must fit in a 32-bit integer");
    EXPECT_EQ(clamp_anisotropy(32), 16u);
    EXPECT_EQ(clamp_anisotropy(0), 1u);
    EXPECT_EQ(clamp_anisotropy(-3), 1u);
}

TEST(TerrainWaterOptics, ModeRoughnessAndColour) {
    EXPECT_EQ(parse_water_optics_mode("physical").value(), WaterOpticsModeNative::Physical);
    for (const char* refused : {"Physical", " physical", ""})
        EXPECT_EQ(parse_water_optics_mode(refused).error().message(), "water optics mode must be physical or procedural");
    EXPECT_TRUE(check_water_roughness(0.0f).ok());
    EXPECT_TRUE(check_water_roughness(1.0f).ok());
    EXPECT_EQ(group_refusal(check_water_roughness(1.0000001f)), "water roughness must be in [0, 1]");
    EXPECT_TRUE(check_water_color({0.0f, 0.5f, 1.0f}).ok());
    EXPECT_EQ(group_refusal(check_water_color({0.0f, 0.0f, 1.5f})), "water color must be in [0, 1]");
}

TEST(TerrainWaterOptics, GridsMustBeFiniteRectangles) {
    const auto grid = water_height_grid({{1.0f, 2.0f}, {3.0f, 4.0f}});
    ASSERT_TRUE(grid.ok());
    EXPECT_EQ(grid->rows, 2u);
    EXPECT_EQ(grid->at(1, 0), 3.0f);
    for (const std::vector<std::vector<float>>& refused :
         {std::vector<std::vector<float>>{{1, 2, 3, 4, 5}}, {{1}, {2}, {3}, {4}, {5}}, {{1, 2}, {3}}, {{1, 2}, {3, NAN}}})
        EXPECT_EQ(water_height_grid(refused).error().message(), "water height must be a finite rectangular grid");

    const foundation::math::Vec3 up{0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(water_normal_grid({{up, up}, {up, up}}).ok());
    for (const foundation::math::Vec3 bad : {foundation::math::Vec3{0, 0, 0}, foundation::math::Vec3{0, 0, -0.0f}, foundation::math::Vec3{0, 0, -1}, foundation::math::Vec3{NAN, 0, 1}, foundation::math::Vec3{0, 0, INFINITY}})
        EXPECT_EQ(water_normal_grid({{up, up}, {up, bad}}).error().message(),
                  "water normals must be a finite rectangular grid with positive Z for a heightfield");
}

TEST(TerrainDetailSettings, StrictValues) {
    EXPECT_EQ(check_detail_normal_path("  ").error().message(), "detail_normal_path must not be empty");
    EXPECT_EQ(check_detail_normal_path("\u2003").error().message(), "detail_normal_path must not be empty")
        << "Unicode white space counts as blank";
    EXPECT_EQ(check_detail_normal_path(" a.png ").value(), " a.png ") << "kept untrimmed";
    EXPECT_EQ(group_refusal(check_detail_sigma_px(0.0f)), "detail_sigma_px must be > 0");
    EXPECT_EQ(group_refusal(check_detail_strength(1.5f)), "detail_strength must be in [0, 1]");

    DetailSettingsNative detail;
    detail.enabled = true;
    detail.detail_strength = 0.5f;
    EXPECT_EQ(group_refusal(check_detail_path_present(detail)),
              "detail_normal_path is required when detail is enabled and detail_strength > 0");
    detail.detail_strength = 0.0f;
    EXPECT_TRUE(check_detail_path_present(detail).ok());
}

TEST(TerrainPostfxSettings, KeywordsFallBackToFixedMembers) {
    EXPECT_EQ(tonemap_operator_from_text("ACES"), TonemapOperatorNative::Aces);
    EXPECT_EQ(tonemap_operator_from_text("Uncharted2"), TonemapOperatorNative::Uncharted2);
    EXPECT_EQ(tonemap_operator_from_text("REINHARD_EXTENDED"), TonemapOperatorNative::ReinhardExtended);
    EXPECT_EQ(tonemap_operator_from_text(" reinhard"), TonemapOperatorNative::Aces);
    EXPECT_EQ(tonemap_operator_from_text("filmic"), TonemapOperatorNative::Aces);
    EXPECT_EQ(dof_quality_from_text("High"), DofQualityNative::Medium);
    EXPECT_EQ(dof_quality_from_text("ultra"), DofQualityNative::Ultra);
    EXPECT_EQ(dof_method_from_text("Separable"), DofMethodNative::Gather);
    EXPECT_EQ(denoise_method_from_text("OIDN"), DenoiseMethodNative::Atrous);
    EXPECT_EQ(denoise_method_from_text("none"), DenoiseMethodNative::None);
    EXPECT_EQ(volumetrics_mode_from_text("Height"), VolumetricsModeNative::Uniform);
    EXPECT_NEAR(tilt_degrees_to_radians(90.0f), 1.5707964f, 1e-7f);

    ScreenSpaceSettingsNative screen;
    screen.taa_enabled = true;
    derive_screen_space_enabled(screen);
    EXPECT_TRUE(screen.enabled);
}

TEST(TerrainSkySettings, ModelKeywords) {
    EXPECT_EQ(parse_sky_model("legacy").value(), SkyModelNative::Approximate);
    EXPECT_EQ(parse_sky_model("hosek_wilkie").value(), SkyModelNative::HosekWilkie);
    EXPECT_EQ(parse_sky_model("Voduza").error().message(),
              "sky.model must be preetham, hosek-wilkie, approximate, or voduza; got \"Voduza\"");
    EXPECT_EQ(parse_sky_model("a\"b").error().message(),
              "sky.model must be preetham, hosek-wilkie, approximate, or voduza; got \"a\\\"b\"");
}

TEST(TerrainSkySettings, DefaultsAndRangesDoNotDependOnTheSwitch) {
    const SkySettingsNative defaults = resolve_sky_settings({}).value();
    EXPECT_EQ(defaults.model, SkyModelNative::HosekWilkie);
    EXPECT_EQ(defaults.turbidity, 2.0f);
    EXPECT_EQ(defaults.ozone_du, 300.0f);
    EXPECT_FALSE(defaults.lut_handle.has_value());
    EXPECT_FALSE(defaults.enabled);
    EXPECT_TRUE(defaults.aerial_perspective);

    const auto refusal = [](auto given) {
        auto r = resolve_sky_settings(sky_inputs(given));
        return r.ok() ? std::string() : r.error().message();
    };
    EXPECT_EQ(refusal([](SkyInputs& i) { i.turbidity = 0.5f; }), "sky.turbidity must be finite and in [1, 10]");
    EXPECT_EQ(refusal([](SkyInputs& i) { i.mie_g = 0.99f; }), "");
    EXPECT_EQ(refusal([](SkyInputs& i) { i.mie_g = 0.995f; }), "sky.mie_g must be finite and in [0.0, 0.99]");
    EXPECT_EQ(refusal([](SkyInputs& i) { i.aerial_density = 10.5f; }),
              "sky.aerial_density must be finite and in [0.0, 10.0]");
    EXPECT_EQ(refusal([](SkyInputs& i) { i.sun_size = -0.0f; }), "");
    EXPECT_EQ(refusal([](SkyInputs& i) { i.sky_exposure = NAN; }), "sky.sky_exposure must be finite and >= 0");
    EXPECT_EQ(group_refusal(check_sky_handle_model(SkyModelNative::Preetham, true)),
              "sky.lut_handle requires sky.model='voduza'");
}

// A Voduza sky with the given handle and turbidity.
Result<SkySettingsNative> voduza_sky(std::optional<render::atmosphere::AtmosphereLutHandle> handle,
                                     std::optional<float> turbidity = std::nullopt) {
    return resolve_sky_settings(sky_inputs([&](SkyInputs& i) {
        i.model = SkyModelNative::Voduza;
        i.lut_handle = std::move(handle);
        i.turbidity = turbidity;
    }));
}

TEST(TerrainSkySettings, VoduzaResolvesTheShippedBankOrNamesIt) {
    const auto shipped = voduza_sky(std::nullopt);
    ASSERT_TRUE(shipped.ok()) << shipped.error().message();
    ASSERT_TRUE(shipped->lut_handle.has_value());

    const auto custom = resolve_sky_settings(sky_inputs([](SkyInputs& i) {
        i.model = SkyModelNative::Voduza;
        i.ozone_du = 350.0f;
    }));
    ASSERT_FALSE(custom.ok());
    EXPECT_EQ(custom.error().kind(), ErrorKind::Unsupported);
    const std::string text = custom.error().message();
    EXPECT_EQ(text.rfind("VODUZA TerrainRenderer could not resolve the shipped LUT bank: ", 0), 0u) << text;
    EXPECT_NE(text.find(". Custom physical inputs require lut_handle=atmosphere_bake_luts(...) from an "
                        "atmosphere-bake build; no nearby or legacy LUT was substituted."),
              std::string::npos)
        << text;
    EXPECT_TRUE(resolve_sky_settings(sky_inputs([](SkyInputs& i) {
                    i.model = SkyModelNative::Preetham;
                    i.ozone_du = 350.0f;
                })).ok());
}

TEST(TerrainSkySettings, AHandleFixesThePhysicalValues) {
    auto handle =
        render::atmosphere::AtmosphereLutHandle::load_shipped(render::atmosphere::standard_config(3.0f, 300.0f, 0.8f, 0.3f, 4));
    ASSERT_TRUE(handle.ok());
    const auto matching = voduza_sky(*handle, 3.0f);
    ASSERT_TRUE(matching.ok());
    EXPECT_EQ(matching->turbidity, 3.0f);
    EXPECT_EQ(matching->ozone_du, 300.0f);
    EXPECT_EQ(matching->lut_handle->digest(), handle->digest()) << "the tables are shared, not rebuilt";

    EXPECT_EQ(voduza_sky(*handle)->turbidity, 3.0f);

    const auto mismatch = voduza_sky(*handle, 3.5f);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().message(),
              "sky.turbidity=3.5 does not match the exact LUT handle value 3; refusing to substitute or relabel "
              "transport");
}

TEST(TerrainSkySettings, PhysicalValuesAreSettledWithoutTheAppearanceValues) {
    auto handle =
        render::atmosphere::AtmosphereLutHandle::load_shipped(render::atmosphere::standard_config(3.0f, 300.0f, 0.8f, 0.3f, 4));
    ASSERT_TRUE(handle.ok());
    // Appearance values a range check would refuse play no part here.
    const auto inputs = [&](bool with_handle, std::optional<float> ozone) {
        return sky_inputs([&](SkyInputs& i) {
            i.model = SkyModelNative::Voduza;
            if (with_handle) i.lut_handle = *handle;
            i.ozone_du = ozone;
            i.sun_intensity = NAN;
            i.sky_exposure = -1.0f;
        });
    };
    struct Case {
        bool with_handle;
        std::optional<float> ozone;
        std::string refusal;
        float turbidity, ozone_du;
    };
    for (const Case& c : std::vector<Case>{
             {true, std::nullopt, "", 3.0f, 300.0f},
             {true, 300.0f, "", 3.0f, 300.0f},
             {true, 310.5f,
              "sky.ozone_du=310.5 does not match the exact LUT handle value 300; refusing to substitute or relabel "
              "transport",
              0, 0},
             {false, 310.5f, "", 2.0f, 310.5f},
         }) {
        const auto physical = resolve_sky_physical_values(inputs(c.with_handle, c.ozone));
        EXPECT_EQ(physical.ok() ? "" : physical.error().message(), c.refusal);
        if (!physical.ok()) {
            EXPECT_EQ(physical.error().kind(), ErrorKind::InvalidArgument);
            // The whole decoding reports the same mismatch first.
            EXPECT_EQ(resolve_sky_settings(inputs(c.with_handle, c.ozone)).error().message(), c.refusal);
            continue;
        }
        EXPECT_EQ(physical->turbidity, c.turbidity);
        EXPECT_EQ(physical->ozone_du, c.ozone_du);
        EXPECT_EQ(physical->ground_albedo, 0.3f);
        EXPECT_EQ(physical->mie_g, 0.8f);
    }
}

TEST(TerrainDecodedSettings, CopiesShareTheLargeParts) {
    TerrainParams params;
    params.height_curve_lut = std::make_shared<const std::vector<float>>(256, 0.25f);
    params.decoded.sky = voduza_sky(std::nullopt).value();
    params.decoded.vt.layers.emplace_back().family = "albedo";
    TerrainParams copy = params;
    EXPECT_EQ(copy.height_curve_lut.get(), params.height_curve_lut.get());
    EXPECT_EQ(&copy.decoded.sky.lut_handle->luts(), &params.decoded.sky.lut_handle->luts());
    copy.decoded.vt.layers[0].family = "normal";
    EXPECT_EQ(params.decoded.vt.layers[0].family, "albedo") << "lists are copied";
}

}  // namespace
}  // namespace qv::terrain::params
