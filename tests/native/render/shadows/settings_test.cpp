// Technique names, the Python settings' conversion to the native record and
// its memory estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "render/shadows/settings.hpp"

namespace qv::render::shadows {
namespace {

// This lookup is more lenient than the settings conversion, which refuses "pcf" in the cases
// below. Surrounding blanks are not trimmed by either call tried here.
TEST(ShadowTechnique, FromNameIgnoresLetterCaseButNotBlanks) {
    EXPECT_EQ(technique_from_name("pcf"), ShadowTechnique::PCF);
    EXPECT_EQ(technique_from_name("PCF"), ShadowTechnique::PCF);
    EXPECT_EQ(technique_from_name("Pcf"), ShadowTechnique::PCF);
    EXPECT_EQ(technique_from_name("eVsM"), ShadowTechnique::EVSM);
    EXPECT_EQ(technique_from_name("csm"), ShadowTechnique::CSM);
    EXPECT_EQ(technique_from_name(" pcf"), std::nullopt);
    EXPECT_EQ(technique_from_name("pcf\n"), std::nullopt);
    EXPECT_EQ(technique_from_name("soft"), std::nullopt);
    // Only the three moment techniques allocate moment maps.
    for (auto t : {ShadowTechnique::Hard, ShadowTechnique::PCF, ShadowTechnique::PCSS, ShadowTechnique::CSM})
        EXPECT_FALSE(is_moment_technique(t)) << technique_name(t);
    for (auto t : {ShadowTechnique::VSM, ShadowTechnique::EVSM, ShadowTechnique::MSM})
        EXPECT_TRUE(is_moment_technique(t)) << technique_name(t);
}

// `change` edits a freshly constructed PyShadowSettings, so a case states only what differs from
// the defaults. `error` is the complete expected message, not a part of it.
struct ConversionCase {
    const char* name;
    std::function<void(PyShadowSettings&)> change;
    const char* error;  // nullptr: accepted
};
// Found by GoogleTest through argument lookup; without it a failing case would be printed as raw
// bytes instead of its name.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class ShadowSettingsConversion : public ::testing::TestWithParam<ConversionCase> {};

// A refused record must also refuse the memory estimate with the same message, so both calls have
// to keep the same checks in the same order. Accepted cases test only the conversion.
TEST_P(ShadowSettingsConversion, ChecksInOrder) {
    PyShadowSettings settings;
    GetParam().change(settings);
    auto record = settings.to_native();
    if (GetParam().error) {
        // Has to stop the test here, since the next lines read the error of a record that must not
        // hold a value.
        ASSERT_FALSE(record.ok());
        EXPECT_EQ(record.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(record.error().message(), GetParam().error);
        auto estimate = settings.memory_mb();
        ASSERT_FALSE(estimate.ok());
        EXPECT_EQ(estimate.error().message(), GetParam().error);
    } else {
        EXPECT_TRUE(record.ok()) << record.error().message();
    }
}

// Cases with several bad values pin which check comes first. The last argument turns each case
// name into the test's suffix, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShadowSettingsConversion,
    ::testing::Values(
        ConversionCase{"defaults", [](PyShadowSettings&) {}, nullptr},
        ConversionCase{"lower_case_name", [](PyShadowSettings& s) { s.technique = "pcf"; },
                       "Unknown shadow technique: pcf"},
        ConversionCase{"map_res_zero", [](PyShadowSettings& s) { s.map_res = 0; }, "map_res must be greater than zero"},
        ConversionCase{"map_res_5000", [](PyShadowSettings& s) { s.map_res = 5000; },
                       "map_res must be <= 4096, got 5000"},
        ConversionCase{"map_res_1000", [](PyShadowSettings& s) { s.map_res = 1000; },
                       "map_res must be power of two, got 1000"},
        ConversionCase{"map_res_1", [](PyShadowSettings& s) { s.map_res = 1; }, nullptr},
        ConversionCase{"map_res_4096", [](PyShadowSettings& s) { s.map_res = 4096; }, nullptr},
        ConversionCase{"technique_reported_first",
                       [](PyShadowSettings& s) {
                           s.technique = "Soft";
                           // 8192 is over the 4096 limit as well, yet only the technique is
                           // reported.
                           s.map_res = 8192;
                       },
                       "Unknown shadow technique: Soft"},
        ConversionCase{"pcss_blocker_radius",
                       [](PyShadowSettings& s) {
                           s.technique = "PCSS";
                           // Both radii are negative, and the blocker radius is the one reported.
                           s.pcss_blocker_radius = -1.0f;
                           s.pcss_filter_radius = -1.0f;
                       },
                       "pcss_blocker_radius must be non-negative"},
        ConversionCase{"pcss_filter_radius",
                       [](PyShadowSettings& s) {
                           s.technique = "PCSS";
                           s.pcss_filter_radius = -0.5f;
                       },
                       "pcss_filter_radius must be non-negative"},
        ConversionCase{"pcss_light_size",
                       [](PyShadowSettings& s) {
                           s.technique = "PCSS";
                           // Zero is already refused here, whereas the radii are refused for being
                           // negative.
                           s.light_size = 0.0f;
                       },
                       "light_size must be positive for PCSS"},
        ConversionCase{"pcss_values_unchecked_for_pcf",
                       [](PyShadowSettings& s) {
                           // The technique stays at its default, so values that PCSS refuses above
                           // are accepted here.
                           s.light_size = 0.0f;
                           s.pcss_blocker_radius = -1.0f;
                       },
                       nullptr},
        ConversionCase{"vsm_moment_bias",
                       [](PyShadowSettings& s) {
                           s.technique = "VSM";
                           s.moment_bias = 0.0f;
                       },
                       "moment_bias must be positive for moment-based techniques"},
        ConversionCase{"csm_moment_bias_unchecked",
                       [](PyShadowSettings& s) {
                           // CSM is not a moment technique, so the zero that VSM refuses passes.
                           s.technique = "CSM";
                           s.moment_bias = 0.0f;
                       },
                       nullptr},
        ConversionCase{"nan_passes_the_float_checks",
                       [](PyShadowSettings& s) {
                           s.technique = "MSM";
                           // Each ordered comparison with NaN is false, so a check that refuses on
                           // `moment_bias <= 0` does not catch it. Rewriting the check as "accept
                           // only if greater than zero" would change this result.
                           s.moment_bias = NAN;
                       },
                       nullptr},
        ConversionCase{"biases_unchecked",
                       [](PyShadowSettings& s) {
                           s.bias = -1.0f;
                           s.normal_bias = -2.0f;
                       },
                       nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Apart from the technique and resolution set here, the expected numbers are the defaults, so
// changing a default means changing this test. Exact comparison works because the values are
// copied, not computed.
TEST(ShadowSettings, RecordHoldsTheValuesInOrder) {
    PyShadowSettings settings;
    settings.technique = "EVSM";
    settings.map_res = 512;
    auto record = settings.to_native();
    ASSERT_TRUE(record.ok());
    // The record holds the technique as a number, and EVSM must be 4.
    EXPECT_EQ(record->tech, 4u);
    EXPECT_EQ(record->map_res, 512u);
    EXPECT_EQ(record->bias, 0.002f);
    EXPECT_EQ(record->normal_bias, 0.5f);
    EXPECT_EQ(record->softness, 1.25f);
    EXPECT_EQ(record->pcss_blocker_radius, 0.03f);
    EXPECT_EQ(record->pcss_filter_radius, 0.06f);
    EXPECT_EQ(record->light_size, 0.25f);
    EXPECT_EQ(record->moment_bias, 0.0005f);
    // The OR is zero only when all three padding words are zero.
    EXPECT_EQ(record->padding[0] | record->padding[1] | record->padding[2], 0u);
}

// Depth costs 4 bytes per texel: 2048 x 2048 x 4 is 16 MiB. VSM adds 8 bytes per texel (32 MiB, 48
// in total), EVSM and MSM add 16 (64 MiB, 80 in total). CSM at 4096 gives 64 MiB, the cost of a
// single depth map, so the estimate does not multiply by cascades.
TEST(ShadowSettings, MemoryEstimateCountsDepthAndMomentMaps) {
    const struct {
        const char* technique;
        std::uint32_t map_res;
        double mib;
    } cases[] = {
        {"PCF", 2048, 16.0}, {"VSM", 2048, 48.0}, {"EVSM", 2048, 80.0}, {"MSM", 2048, 80.0},
        {"EVSM", 4096, 320.0}, {"Hard", 512, 1.0}, {"CSM", 4096, 64.0},
    };
    for (const auto& c : cases) {
        PyShadowSettings settings;
        settings.technique = c.technique;
        settings.map_res = c.map_res;
        auto estimate = settings.memory_mb();
        ASSERT_TRUE(estimate.ok()) << c.technique;
        // These sizes are exact in a double, so no tolerance is needed.
        EXPECT_EQ(*estimate, c.mib) << c.technique << " " << c.map_res;
    }
}

}  // namespace
}  // namespace qv::render::shadows
