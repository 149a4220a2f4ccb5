/*
 * Checks the validation rules of the atmosphere configuration, the payload size worked out from
 * its table dimensions, and the errors both can produce. Tests start from the standard
 * configuration, change a few fields and compare the whole error text, so wording and check order
 * are part of what is fixed here. Rule violations are reported as invalid configurations, while
 * sizes over the limit are budget errors with their own text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "render/atmosphere/config.hpp"

namespace qv::render::atmosphere {
namespace {

// Valid configurations return a marker text instead of an empty string, so a mismatch shows
// plainly that the configuration was accepted.
std::string failure(const AtmosphereConfig& config) {
    auto result = config.validate();
    return result.ok() ? std::string("(valid)") : result.error().message();
}

TEST(AtmosphereConfig, StandardConfigurationIsValidWithItsPayload) {
    const AtmosphereConfig config = standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4);
    EXPECT_TRUE(config.validate().ok());
    // 8 bytes x (32x8 + 2 x 17x17x8x16 + 8x8x8) = 8 x 74752 = 598016. The factor 2 stands for the
    // single and accumulated scattering tables, which share one size.
    EXPECT_EQ(*kStandardDimensions.payload_bytes(), 598016u);
    EXPECT_EQ(config.atmosphere_height(), 100000.0f);
}

// Cases that break two rules at once fix the order of the checks: the message must name the rule
// that is checked first. Swapping two checks in validate can fail this test even though the same
// configurations are refused.
TEST(AtmosphereConfig, ChecksRunInOrderAndReportTheFirstFailure) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::function<void(AtmosphereConfig&)> change;
        const char* message;
    };
    const Case cases[] = {
        // NaN wins over an out-of-range turbidity.
        {[&](AtmosphereConfig& c) { c.turbidity = 20.0f; c.ground_albedo = nan; },
         "all scalar parameters must be finite"},
        {[](AtmosphereConfig& c) { c.max_aerial_distance_m = std::numeric_limits<float>::infinity(); },
         "all scalar parameters must be finite"},
        {[](AtmosphereConfig& c) { c.turbidity = 10.5f; }, "turbidity must be in [1, 10]"},
        {[](AtmosphereConfig& c) { c.turbidity = 0.99f; }, "turbidity must be in [1, 10]"},
        {[](AtmosphereConfig& c) { c.ozone_du = -1.0f; }, "ozone must be in [0, 600] DU"},
        {[](AtmosphereConfig& c) { c.mie_g = 0.995f; }, "mie_g must be in [0, 0.99]"},
        {[](AtmosphereConfig& c) { c.top_radius_m = c.bottom_radius_m; },
         "top radius must exceed a positive bottom radius"},
        {[](AtmosphereConfig& c) { c.mie_scale_height_m = 0.0f; },
         "scale heights and aerial distance must be positive"},
        // Albedo is reported before the order count.
        {[](AtmosphereConfig& c) { c.ground_albedo = 1.5f; c.scattering_orders = 9; },
         "ground albedo must be in [0, 1]"},
        {[](AtmosphereConfig& c) { c.scattering_orders = 1; }, "scattering_orders must be in [2, 8]"},
        {[](AtmosphereConfig& c) { c.scattering_orders = 9; }, "scattering_orders must be in [2, 8]"},
        // An axis of 1 is reported before an axis of 300.
        {[](AtmosphereConfig& c) { c.lut_dimensions.aerial_height = 1; c.lut_dimensions.scattering_nu = 300; },
         "every atmosphere LUT axis must contain at least two samples"},
        {[](AtmosphereConfig& c) { c.lut_dimensions.scattering_nu = 257; },
         "atmosphere LUT axes are capped at 256 samples"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh valid configuration, so changes made by an earlier case
        // cannot affect it.
        AtmosphereConfig config = standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4);
        c.change(config);
        EXPECT_EQ(failure(config), std::string("invalid atmosphere configuration: ") + c.message);
    }
}

// The range limits are inclusive. Together with the refused values just outside them, such as
// turbidity 0.99 or 9 orders, these cases pin down where a range ends.
TEST(AtmosphereConfig, BoundaryValuesAreAccepted) {
    for (auto change : std::initializer_list<std::function<void(AtmosphereConfig&)>>{
             [](AtmosphereConfig& c) { c.mie_g = 0.99f; },
             [](AtmosphereConfig& c) { c.ground_albedo = 0.0f; },
             [](AtmosphereConfig& c) { c.ground_albedo = 1.0f; },
             [](AtmosphereConfig& c) { c.turbidity = 1.0f; c.scattering_orders = 2; },
             [](AtmosphereConfig& c) { c.turbidity = 10.0f; c.ozone_du = 600.0f; c.scattering_orders = 8; }}) {
        AtmosphereConfig config = standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4);
        change(config);
        EXPECT_EQ(failure(config), "(valid)");
    }
}

TEST(AtmosphereConfig, PayloadAboveTheLimitIsRefusedWithItsSize) {
    AtmosphereConfig config = standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4);
    // Axes of 256 pass the per-axis cap, so the total size is what fails. The total exceeds 32
    // bits, so a 32-bit product would wrap and might slip under the limit.
    config.lut_dimensions = {256, 256, 256, 256, 256, 256, 256, 256, 256};
    auto result = config.validate();
    ASSERT_FALSE(result.ok());
    // The kind is Budget, and the text lacks the "invalid atmosphere configuration" prefix that
    // rule violations carry.
    EXPECT_EQ(result.error().kind(), ErrorKind::Budget);
    // 68854218752 = 8 x (65536 + 2 x 2^32 + 2^24)
    EXPECT_EQ(result.error().message(),
              "atmosphere LUT payload requires 68854218752 bytes, over the 536870912 byte limit");
}

TEST(AtmosphereConfig, PayloadOfExactlyTheLimitIsAccepted) {
    // 2^16 + 2 x 256 x 256 x 16 x 31 + 256 x 256 x 31 = 2^26 texels of 8 bytes.
    AtmosphereConfig config = standard_config(2.0f, 300.0f, 0.8f, 0.3f, 4);
    config.lut_dimensions = {256, 256, 256, 256, 16, 31, 256, 256, 31};
    // 2^26 x 8 = 2^29 = 536870912 bytes, exactly the limit, so the comparison in validate has to
    // let equality through.
    EXPECT_EQ(*config.lut_dimensions.payload_bytes(), kHostPayloadLimitBytes);
    EXPECT_TRUE(config.validate().ok());
    // One more aerial height layer adds 256 x 256 texels of 8 bytes, 524288 bytes, which gives the
    // 537395200 in the message.
    config.lut_dimensions.aerial_height = 32;
    EXPECT_EQ(failure(config), "atmosphere LUT payload requires 537395200 bytes, over the 536870912 byte limit");
}

// The refusal text of the precomputed bank contains this form for both the requested and the
// shipped dimensions, so a change here alters that message too.
TEST(LutDimensions, DebugFormNamesEveryAxis) {
    EXPECT_EQ(kStandardDimensions.debug(),
              "LutDimensions { transmittance_mu: 32, transmittance_height: 8, scattering_mu_view: 17, "
              "scattering_mu_sun: 17, scattering_height: 8, scattering_nu: 16, aerial_distance: 8, "
              "aerial_mu_view: 8, aerial_height: 8 }");
}

// Each factory function fixes both kind and text. Overflowing dimensions, an oversized payload and
// a rejected booking share the kind Budget, so only the text tells them apart. payload_too_large
// takes the required size first and the limit second.
TEST(AtmosphereFailures, KindsAndTexts) {
    const struct {
        Error error;
        ErrorKind kind;
        const char* message;
    } cases[] = {
        {invalid_config("turbidity must be in [1, 10]"), ErrorKind::InvalidArgument,
         "invalid atmosphere configuration: turbidity must be in [1, 10]"},
        {dimensions_overflow(), ErrorKind::Budget, "atmosphere LUT dimensions overflow"},
        {payload_too_large(7, 5), ErrorKind::Budget, "atmosphere LUT payload requires 7 bytes, over the 5 byte limit"},
        {budget_rejected("no room"), ErrorKind::Budget, "host-visible atmosphere LUT budget rejected: no room"},
        {unsupported_by_bank("mie_g=0.85; shipped value is 0.8"), ErrorKind::Unsupported,
         "precomputed atmosphere bank does not support mie_g=0.85; shipped value is 0.8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.message;
        EXPECT_EQ(c.error.message(), c.message);
    }
}

}  // namespace
}  // namespace qv::render::atmosphere
