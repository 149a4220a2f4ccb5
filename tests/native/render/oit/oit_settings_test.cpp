/*
 * Checks on the host, without a GPU device, how a requested mode and quality become the uniforms
 * and the path used for composing. Device support enters as a constructor flag, enable() sets mode
 * and quality together, and the separate setters change one part later. The effective mode and the
 * compose uniforms are read after such changes and have to agree. Each test builds its own
 * settings, so none depends on another.
 */
#include "render/oit/oit_settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::render::oit {
namespace {

TEST(OitSettings, AFreshRendererIsDisabledWithMediumDefaults) {
    // Support for the device feature alone switches nothing on: the mode stays disabled until
    // enable() is called.
    const OitSettings settings(true);
    EXPECT_FALSE(settings.enabled());
    EXPECT_EQ(oit_mode_name(settings.effective_mode()), "disabled");
    EXPECT_EQ(settings.compose_uniforms().use_dual_source, 0u);
    EXPECT_EQ(settings.uniforms().max_fragments, 8.0f);
    EXPECT_EQ(settings.compose_uniforms().gamma, 2.2f);
    const OitStats& stats = settings.stats();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stats.counters[i], 0u);
        EXPECT_EQ(stats.figures[i], 0.0f);
    }
}

TEST(OitSettings, QualityPresets) {
    struct Case {
        const char* name;
        OitUniforms want;
    };
    // The values follow the field order: alpha correction, depth weight scale, fragment limit,
    // premultiply factor.
    const Case cases[] = {{"low", {1.0f, 0.5f, 4, 1}},
                          {"medium", {1.1f, 1.0f, 8, 1}},
                          {"high", {1.2f, 1.5f, 16, 1}},
                          {"ultra", {1.3f, 2.0f, 32, 1}}};
    for (const Case& c : cases) {
        OitSettings settings(false);
        // The name lookup returns an optional, so only known names may stand in the table.
        settings.enable(OitMode::Automatic, *oit_quality_named(c.name));
        const OitUniforms& u = settings.uniforms();
        EXPECT_EQ(u.alpha_correction, c.want.alpha_correction) << c.name;
        EXPECT_EQ(u.depth_weight_scale, c.want.depth_weight_scale) << c.name;
        EXPECT_EQ(u.max_fragments, c.want.max_fragments) << c.name;
        EXPECT_EQ(u.premultiply_factor, 1.0f) << c.name;
    }
    // Names are matched with their case.
    EXPECT_FALSE(oit_quality_named("High").has_value());
    // Parameters set by hand are kept as given, until a quality is chosen again.
    OitSettings settings(true);
    settings.set_params({2.0f, 3.0f, 5.0f, 0.5f});
    EXPECT_EQ(settings.uniforms().premultiply_factor, 0.5f);
    settings.set_quality(OitQuality::High);
    // Choosing a quality overwrites the factor of 0.5 set by hand.
    EXPECT_EQ(settings.uniforms().premultiply_factor, 1.0f);
}

TEST(OitSettings, EffectiveModeFollowsTheDeviceFeature) {
    struct Case {
        bool supported;
        const char* mode;
        const char* effective;
        std::uint32_t use_dual_source;
    };
    // Without support, an explicit request for dual source falls back just as automatic does; with
    // support, an explicit fallback is still honoured.
    const Case cases[] = {
        {true, "dual_source", "dual_source", 1},      {true, "automatic", "dual_source", 1},
        {true, "wboit_fallback", "wboit_fallback", 0}, {false, "dual_source", "wboit_fallback", 0},
        {false, "automatic", "wboit_fallback", 0},    {false, "wboit_fallback", "wboit_fallback", 0},
    };
    for (const Case& c : cases) {
        OitSettings settings(c.supported);
        settings.enable(*oit_mode_named(c.mode), OitQuality::High);
        EXPECT_EQ(oit_mode_name(settings.effective_mode()), c.effective) << c.mode << " " << c.supported;
        EXPECT_EQ(settings.compose_uniforms().use_dual_source, c.use_dual_source) << c.mode << " " << c.supported;
    }
    // Switching the mode later re-derives the path; switching to disabled composes nothing two-output.
    OitSettings settings(true);
    settings.enable(OitMode::WboitFallback, OitQuality::Low);
    settings.set_mode(OitMode::DualSource);
    EXPECT_EQ(settings.compose_uniforms().use_dual_source, 1u);
    settings.set_mode(OitMode::Disabled);
    EXPECT_EQ(settings.compose_uniforms().use_dual_source, 0u);
    EXPECT_EQ(oit_mode_name(settings.effective_mode()), "disabled");
    EXPECT_FALSE(oit_mode_named("none").has_value());
}

}  // namespace
}  // namespace qv::render::oit
