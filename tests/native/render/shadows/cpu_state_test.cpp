// The process-wide cascade state behind the Python CSM functions: its
// validation, its split layout and its single setters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "render/shadows/cpu_state.hpp"

namespace qv::render::shadows {
namespace {

TEST(CpuCsmState, StartUpLayoutHasThreeCascades) {
    CpuCsmState state;
    state.rebuild_cascades();
    ASSERT_EQ(state.cascades.size(), 3u);
    // Columns are near, far and texel size. The splits mix a logarithmic and a uniform layout at
    // 0.75 to 0.25: for the first, 0.1 * 2000^(1/3) = 1.260 and 0.1 + 199.9 / 3 = 66.733 give
    // 17.628. The texel size is the depth span over 2048 texels, here 17.528 / 2048 = 0.008559.
    // Each cascade starts where the one before it ends.
    const float expected[3][3] = {{0.1f, 17.628f, 0.008559f}, {17.628f, 45.247f, 0.013486f}, {45.247f, 200.0f, 0.075563f}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(state.cascades[k].near, expected[k][0], 5e-4f) << k;
        EXPECT_NEAR(state.cascades[k].far, expected[k][1], 5e-4f) << k;
        // Texel sizes are in the thousandths, so they need a far tighter tolerance than the
        // distances.
        EXPECT_NEAR(state.cascades[k].texel_size, expected[k][2], 5e-7f) << k;
    }
}

TEST(CpuCsmState, DegenerateRangesStayOrdered) {
    CpuCsmState state;
    // Both replacements build on each other: near becomes 0.05 first, and the far end is then
    // derived from it as 0.051.
    state.near = NAN;  // treated as 0.05
    state.config.max_shadow_distance = NAN;  // treated as near + 0.001
    state.rebuild_cascades();
    ASSERT_EQ(state.cascades.size(), 3u);
    EXPECT_EQ(state.cascades.front().near, 0.05f);
    EXPECT_FLOAT_EQ(state.cascades.back().far, 0.051f);
    for (const auto& c : state.cascades) {
        // A comparison with NaN is false, so this also catches a NaN that slipped through into the
        // layout.
        EXPECT_LE(c.near, c.far);
        // The whole range is only 0.001 deep, and 0.001 / 2048 is about 4.9e-7, so the lower bound
        // of 1e-6 has to take effect in each cascade.
        EXPECT_GE(c.texel_size, 1e-6f);
    }
}

// One change applied to a default configuration, with the expected message; a null error means the
// changed configuration is still valid.
struct ValidationCase {
    const char* name;
    std::function<void(CpuCsmConfig&)> change;
    const char* error;
};
// Found by GoogleTest through argument-dependent lookup, so a failure shows the case name instead
// of the raw bytes of the struct.
void PrintTo(const ValidationCase& c, std::ostream* out) { *out << c.name; }

class CpuCsmConfigValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(CpuCsmConfigValidation, FirstFailedCheckWins) {
    CpuCsmConfig config;
    // The change works on a fresh default configuration, so a case fails only for the fields it
    // touches itself.
    GetParam().change(config);
    auto valid = config.validate();
    if (GetParam().error) {
        ASSERT_FALSE(valid.ok());
        EXPECT_EQ(valid.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(valid.error().message(), GetParam().error);
    } else {
        // The streamed part is evaluated only when the expectation fails, so error() is not called
        // on a successful result.
        EXPECT_TRUE(valid.ok()) << valid.error().message();
    }
}

// The lambda at the end turns the names into test names, so they must be unique and consist of
// letters, digits and underscores. The lower cascade limit is 2 here, although
// validate_shadow_dimensions accepts 1. Negative zero passes because -0.0 is not less than 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuCsmConfigValidation,
    ::testing::Values(
        ValidationCase{"defaults", [](CpuCsmConfig&) {}, nullptr},
        ValidationCase{"cascade_count_1", [](CpuCsmConfig& c) { c.cascade_count = 1; }, "cascade_count must be between 2 and 4"},
        ValidationCase{"cascade_count_first", [](CpuCsmConfig& c) { c.cascade_count = 5; c.shadow_map_size = 1; },
                       "cascade_count must be between 2 and 4"},
        ValidationCase{"map_size_511", [](CpuCsmConfig& c) { c.shadow_map_size = 511; }, "shadow_map_size must be between 512 and 8192"},
        ValidationCase{"map_size_4096", [](CpuCsmConfig& c) { c.shadow_map_size = 4096; }, nullptr},
        ValidationCase{"kernel_4", [](CpuCsmConfig& c) { c.pcf_kernel_size = 4; }, "pcf_kernel_size must be 1, 3, 5, or 7"},
        ValidationCase{"distance_0", [](CpuCsmConfig& c) { c.max_shadow_distance = 0.0f; }, "max_shadow_distance must be positive"},
        ValidationCase{"distance_nan", [](CpuCsmConfig& c) { c.max_shadow_distance = NAN; },
                       "max_shadow_distance must be finite"},
        ValidationCase{"distance_inf", [](CpuCsmConfig& c) { c.max_shadow_distance = INFINITY; },
                       "max_shadow_distance must be finite"},
        ValidationCase{"distance_inf_after_bias", [](CpuCsmConfig& c) {
                           // Both fields are invalid, and the expected message shows that the
                           // distance is checked for finiteness before the sign of the depth bias
                           // is looked at.
                           c.max_shadow_distance = INFINITY;
                           c.depth_bias = -0.1f;
                       }, "max_shadow_distance must be finite"},
        ValidationCase{"depth_bias", [](CpuCsmConfig& c) { c.depth_bias = -0.1f; }, "depth_bias must be non-negative"},
        ValidationCase{"slope_bias", [](CpuCsmConfig& c) { c.slope_bias = -0.1f; }, "slope_bias must be non-negative"},
        ValidationCase{"peter_panning", [](CpuCsmConfig& c) { c.peter_panning_offset = -0.1f; },
                       "peter_panning_offset must be non-negative"},
        ValidationCase{"negative_zero", [](CpuCsmConfig& c) { c.depth_bias = -0.0f; }, nullptr},
        ValidationCase{"debug_mode_3", [](CpuCsmConfig& c) { c.debug_mode = 3; }, "debug_mode must be 0, 1, or 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The global state persists within a process, so each check sets what it
// relies on.
TEST(CsmStateFunctions, ConfigureRebuildsTheLayout) {
    CpuCsmConfig config;
    config.cascade_count = 4;
    config.max_shadow_distance = 100.0f;
    ASSERT_TRUE(csm_state::configure(config).ok());
    auto cascades = csm_state::cascade_info();
    ASSERT_TRUE(cascades.ok());
    ASSERT_EQ(cascades->size(), 4u);
    // Same mix as at start-up, now from 0.1 to 100 in four parts: the first end is 0.75 * 0.1 *
    // 1000^(1/4) + 0.25 * 25.075 = 6.690. The last end is the shadow distance itself.
    const float ends[4] = {6.690f, 14.884f, 32.093f, 100.0f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR((*cascades)[k].far, ends[k], 1e-3f) << k;
    EXPECT_EQ(csm_state::snapshot()->far, 100.0f);

    // The count is the only invalid field now. Validation has to come before anything is stored,
    // or the four cascades checked below would be lost.
    config.cascade_count = 1;
    auto refused = csm_state::configure(config);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), "cascade_count must be between 2 and 4");
    EXPECT_EQ(csm_state::cascade_info()->size(), 4u);  // unchanged

    // A distance no cascade can reach is refused, the layout kept.
    config.cascade_count = 2;
    // The count of 2 set just before is valid, so finding four cascades afterwards shows that a
    // refusal does not store the valid fields either.
    config.max_shadow_distance = NAN;
    refused = csm_state::configure(config);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "max_shadow_distance must be finite");
    EXPECT_EQ(csm_state::cascade_info()->size(), 4u);
    EXPECT_EQ(csm_state::snapshot()->far, 100.0f);
}

TEST(CsmStateFunctions, RefusedSettersStoreNothing) {
    // Resets the shared state to the defaults, which the comparisons further down expect, whatever
    // an earlier test left behind.
    ASSERT_TRUE(csm_state::configure(CpuCsmConfig{}).ok());
    EXPECT_TRUE(*csm_state::peter_panning_valid());

    // Only the slope is invalid. A setter that stored its arguments one by one would already have
    // put 0 into depth_bias, where the check below expects 0.005.
    auto bias = csm_state::set_bias_params(0.0f, -0.1f, 0.0f);
    ASSERT_FALSE(bias.ok());
    EXPECT_EQ(bias.error().message(), "slope_bias must be non-negative");
    auto kernel = csm_state::set_pcf_kernel(2);
    ASSERT_FALSE(kernel.ok());
    EXPECT_EQ(kernel.error().message(), "pcf_kernel_size must be 1, 3, 5, or 7");
    auto debug = csm_state::set_debug_mode(3);
    ASSERT_FALSE(debug.ok());
    EXPECT_EQ(debug.error().message(), "debug_mode must be 0, 1, or 2");
    // Taken as a copy after all three refusals, so one snapshot answers for every setter.
    const CpuCsmConfig kept = csm_state::snapshot()->config;
    EXPECT_EQ(kept.depth_bias, 0.005f);
    EXPECT_EQ(kept.slope_bias, 0.01f);
    EXPECT_EQ(kept.peter_panning_offset, 0.001f);
    EXPECT_EQ(kept.pcf_kernel_size, 3u);
    EXPECT_EQ(kept.debug_mode, 0u);

    ASSERT_TRUE(csm_state::set_pcf_kernel(7).ok());
    ASSERT_TRUE(csm_state::set_debug_mode(2).ok());
    ASSERT_TRUE(csm_state::set_bias_params(0.0001f, 0.01f, 0.001f).ok());
    // The kernel and the debug mode were set before the bias, so finding all three changes here
    // shows that the setters leave each other's fields alone.
    const CpuCsmState after = *csm_state::snapshot();
    EXPECT_EQ(after.config.pcf_kernel_size, 7u);
    EXPECT_EQ(after.config.debug_mode, 2u);
    EXPECT_EQ(after.config.depth_bias, 0.0001f);
    // 0.0001 does not exceed the threshold.
    EXPECT_FALSE(*csm_state::peter_panning_valid());
}

TEST(CsmStateFunctions, LightDirectionIsNormalised) {
    // A vector without length cannot be normalised; it is accepted and replaced by straight down
    // instead of being refused.
    ASSERT_TRUE(csm_state::set_light_direction(0, 0, 0).ok());
    EXPECT_EQ(csm_state::snapshot()->light_direction, (std::array<float, 3>{0, -1, 0}));
    ASSERT_TRUE(csm_state::set_light_direction(0, 2, 0).ok());
    EXPECT_EQ(csm_state::snapshot()->light_direction, (std::array<float, 3>{0, 1, 0}));
    // The length is sqrt(9 + 16) = 5, which gives 0.6 and -0.8. This also moves the state away
    // from straight down, so the fallback tested next is visible.
    ASSERT_TRUE(csm_state::set_light_direction(3, 0, -4).ok());
    EXPECT_EQ(csm_state::snapshot()->light_direction, (std::array<float, 3>{0.6f, 0, -0.8f}));
    // 0.0005 squared is 2.5e-7, so this counts as no direction. The fallback replaces the stored
    // direction; the previous one is not kept.
    ASSERT_TRUE(csm_state::set_light_direction(0.0005f, 0, 0).ok());  // length^2 below 1e-6
    EXPECT_EQ(csm_state::snapshot()->light_direction, (std::array<float, 3>{0, -1, 0}));
    ASSERT_TRUE(csm_state::set_enabled(true).ok());
    EXPECT_TRUE(csm_state::snapshot()->enabled);
}

}  // namespace
}  // namespace qv::render::shadows
