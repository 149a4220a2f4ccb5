// The acceptance rules of a reflection measurement, one row per rule and
// boundary: each row changes one thing of a measurement that passes, so a
// row's status is the rule it was built to break.
#include "viewer/ssr_report/ssr_status.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace qv::viewer::ssr_report {
namespace {

constexpr float kStatusNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kStatusInf = std::numeric_limits<float>::infinity();

struct Measurement {
    std::optional<SsrTraceStats> stats = SsrTraceStats{.counters = {.rays = 1000, .hits = 500}};
    std::optional<StripeContrast> ssr = StripeContrast{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
    std::optional<StripeContrast> reference = StripeContrast{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
    std::uint32_t streaks = 0;
    float delta_e = 1.0f;
    float min_rgb = 0.5f;
};

struct StatusCase {
    const char* name;
    std::function<void(Measurement&)> change;
    std::string_view status;
};

const StatusCase kStatusCases[] = {
    {"passing", [](Measurement&) {}, status::kOk},
    {"no_counters", [](Measurement& m) { m.stats.reset(); }, status::kTraceStatsUnavailable},
    {"no_rays", [](Measurement& m) { m.stats->counters.rays = 0; }, status::kTraceStatsUnavailable},
    {"five_hits_in_a_thousand", [](Measurement& m) { m.stats->counters.hits = 5; }, status::kOk},
    {"four_hits_in_a_thousand", [](Measurement& m) { m.stats->counters.hits = 4; }, status::kHitRateBelowMin},
    {"no_hits", [](Measurement& m) { m.stats->counters.hits = 0; }, status::kHitRateBelowMin},
    {"delta_e_nan", [](Measurement& m) { m.delta_e = kStatusNaN; }, status::kTraceStatsInvalid},
    {"delta_e_infinite", [](Measurement& m) { m.delta_e = kStatusInf; }, status::kTraceStatsInvalid},
    {"delta_e_two", [](Measurement& m) { m.delta_e = 2.0f; }, status::kOk},
    {"delta_e_above_two", [](Measurement& m) { m.delta_e = std::nextafter(2.0f, 3.0f); }, status::kMissDeltaETooLarge},
    {"min_rgb_nan", [](Measurement& m) { m.min_rgb = kStatusNaN; }, status::kTraceStatsInvalid},
    {"min_rgb_two_of_255", [](Measurement& m) { m.min_rgb = 2.0f / 255.0f; }, status::kOk},
    {"min_rgb_below", [](Measurement& m) { m.min_rgb = std::nextafter(2.0f / 255.0f, 0.0f); },
     status::kMissMinRgbTooDark},
    {"two_streaks", [](Measurement& m) { m.streaks = 2; }, status::kOk},
    {"three_streaks", [](Measurement& m) { m.streaks = 3; }, status::kEdgeStreaksExceedTolerance},
    {"no_ssr_contrast", [](Measurement& m) { m.ssr.reset(); }, status::kStripeContrastInvalid},
    // A zero in the middle would also break the fall; the validity rule comes first.
    {"ssr_contrast_zero", [](Measurement& m) { (*m.ssr)[4] = 0.0f; }, status::kStripeContrastInvalid},
    {"ssr_contrast_negative", [](Measurement& m) { (*m.ssr)[8] = -0.1f; }, status::kStripeContrastInvalid},
    {"ssr_contrast_nan", [](Measurement& m) { (*m.ssr)[0] = kStatusNaN; }, status::kStripeContrastInvalid},
    {"ssr_contrast_infinite", [](Measurement& m) { (*m.ssr)[0] = kStatusInf; }, status::kStripeContrastInvalid},
    {"no_reference_contrast", [](Measurement& m) { m.reference.reset(); }, status::kOk},
    {"reference_contrast_zero", [](Measurement& m) { (*m.reference)[8] = 0.0f; }, status::kStripeContrastInvalid},
    // The reference need not fall; only the reflection's row is ordered.
    {"reference_rising", [](Measurement& m) { (*m.reference)[8] = 0.95f; }, status::kOk},
    {"ssr_rise_within_slack",
     [](Measurement& m) { m.ssr = StripeContrast{0.9f, 0.8f, 0.8005f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}; }, status::kOk},
    {"ssr_rise_beyond_slack",
     [](Measurement& m) { m.ssr = StripeContrast{0.9f, 0.8f, 0.8011f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}; },
     status::kStripeContrastNotMonotonic},
    // Rules are taken in order: the earliest broken one is reported.
    {"hit_rate_before_streaks",
     [](Measurement& m) {
         m.stats->counters.hits = 1;
         m.streaks = 9;
     },
     status::kHitRateBelowMin},
    {"delta_e_before_min_rgb",
     [](Measurement& m) {
         m.delta_e = 5.0f;
         m.min_rgb = kStatusNaN;
     },
     status::kMissDeltaETooLarge},
    {"streaks_before_contrast",
     [](Measurement& m) {
         m.streaks = 3;
         m.ssr.reset();
     },
     status::kEdgeStreaksExceedTolerance},
};

class SsrStatusRules : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SsrStatusRules, TheFirstBrokenRuleNamesTheStatus) {
    Measurement m;
    GetParam().change(m);
    EXPECT_EQ(classify_ssr_status(m.stats, m.ssr, m.reference, m.streaks, m.delta_e, m.min_rgb), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Rows, SsrStatusRules, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripeMonotonic, EachValueMayRiseAtMostTheSlackAboveItsPredecessor) {
    struct Case {
        StripeContrast values;
        bool monotonic;
    };
    const Case cases[] = {
        {{0.9f, 0.8f, 0.8005f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}, true},
        {{0.9f, 0.8f, 0.8011f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}, false},
        {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, true},
        // The last pair counts as much as the first.
        {{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.3f}, false},
        {{kStatusNaN, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f}, false},
        {{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, kStatusNaN}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        EXPECT_EQ(is_monotonic_decreasing(c.values), c.monotonic);
    }
}

}  // namespace
}  // namespace qv::viewer::ssr_report
