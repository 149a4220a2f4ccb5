// The status of a whole report, read back from JSON: a passing section
// changed one way per row, and what each reader makes of members that are
// missing or of the wrong JSON type.
#include "viewer/ssr_report/m5_status.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qv::viewer::ssr_report {
namespace {

// A report whose reflection section passes every rule.
Json passing_report() {
    return Json::parse(R"({
      "ssr": {
        "num_rays": 1000, "num_hits": 500,
        "max_delta_e_miss": 1.0, "min_rgb_miss": 0.5,
        "edge_streaks": {"num_streaks_gt1px": 0},
        "stripe_analysis": {
          "ssr": [0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1],
          "reference": [0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1]
        },
        "thickness_ablation": {"undershoot_before": 0.1, "undershoot_after": 0.2}
      }
    })");
}

struct ReportCase {
    const char* name;
    std::function<void(Json&)> change;
    std::string_view status;
};

const ReportCase kReportCases[] = {
    {"passing", [](Json&) {}, status::kOk},
    {"empty_report", [](Json& r) { r = Json::object(); }, status::kTraceStatsUnavailable},
    {"report_not_an_object", [](Json& r) { r = Json::array(); }, status::kTraceStatsUnavailable},
    {"section_not_an_object", [](Json& r) { r["ssr"] = "measured"; }, status::kTraceStatsUnavailable},
    {"rays_as_float", [](Json& r) { r["ssr"]["num_rays"] = 100.0; }, status::kTraceStatsUnavailable},
    {"rays_negative", [](Json& r) { r["ssr"]["num_rays"] = -5; }, status::kTraceStatsUnavailable},
    {"rays_missing", [](Json& r) { r["ssr"].erase("num_rays"); }, status::kTraceStatsUnavailable},
    {"rays_beyond_u32", [](Json& r) { r["ssr"]["num_rays"] = 10000000000ull; }, status::kHitRateBelowMin},
    {"four_hits", [](Json& r) { r["ssr"]["num_hits"] = 4; }, status::kHitRateBelowMin},
    {"hits_as_float", [](Json& r) { r["ssr"]["num_hits"] = 500.0; }, status::kHitRateBelowMin},
    {"delta_e_too_large", [](Json& r) { r["ssr"]["max_delta_e_miss"] = 2.5; }, status::kMissDeltaETooLarge},
    // A NaN is written as null, which reads as 0.
    {"delta_e_null", [](Json& r) { r["ssr"]["max_delta_e_miss"] = nullptr; }, status::kOk},
    {"delta_e_integer", [](Json& r) { r["ssr"]["max_delta_e_miss"] = 3; }, status::kMissDeltaETooLarge},
    {"delta_e_beyond_float", [](Json& r) { r["ssr"]["max_delta_e_miss"] = 1e300; }, status::kTraceStatsInvalid},
    {"min_rgb_missing", [](Json& r) { r["ssr"].erase("min_rgb_miss"); }, status::kMissMinRgbTooDark},
    {"min_rgb_text", [](Json& r) { r["ssr"]["min_rgb_miss"] = "0.5"; }, status::kMissMinRgbTooDark},
    {"three_streaks", [](Json& r) { r["ssr"]["edge_streaks"]["num_streaks_gt1px"] = 3; },
     status::kEdgeStreaksExceedTolerance},
    {"streaks_as_float", [](Json& r) { r["ssr"]["edge_streaks"]["num_streaks_gt1px"] = 3.0; }, status::kOk},
    {"eight_contrasts", [](Json& r) { r["ssr"]["stripe_analysis"]["ssr"].erase(8); }, status::kStripeContrastInvalid},
    {"ten_contrasts", [](Json& r) { r["ssr"]["stripe_analysis"]["ssr"].push_back(0.05); },
     status::kStripeContrastInvalid},
    {"contrast_as_text", [](Json& r) { r["ssr"]["stripe_analysis"]["ssr"][3] = "0.6"; },
     status::kStripeContrastInvalid},
    {"contrast_zero", [](Json& r) { r["ssr"]["stripe_analysis"]["ssr"][3] = 0.0; }, status::kStripeContrastInvalid},
    {"integer_contrasts",
     [](Json& r) { r["ssr"]["stripe_analysis"]["ssr"] = Json::array({9, 8, 7, 6, 5, 4, 3, 2, 1}); }, status::kOk},
    {"no_analysis", [](Json& r) { r["ssr"].erase("stripe_analysis"); }, status::kStripeContrastInvalid},
    {"reference_missing", [](Json& r) { r["ssr"]["stripe_analysis"].erase("reference"); }, status::kOk},
    {"reference_short", [](Json& r) { r["ssr"]["stripe_analysis"]["reference"].erase(0); }, status::kOk},
    {"reference_zero", [](Json& r) { r["ssr"]["stripe_analysis"]["reference"][0] = 0; },
     status::kStripeContrastInvalid},
    {"contrast_rising", [](Json& r) { r["ssr"]["stripe_analysis"]["ssr"][8] = 0.5; },
     status::kStripeContrastNotMonotonic},
    {"undershoot_fell",
     [](Json& r) { r["ssr"]["thickness_ablation"] = {{"undershoot_before", 0.2}, {"undershoot_after", 0.1}}; },
     status::kThicknessAblationNotImproved},
    {"undershoot_equal",
     [](Json& r) { r["ssr"]["thickness_ablation"] = {{"undershoot_before", 0.2}, {"undershoot_after", 0.2}}; },
     status::kThicknessAblationNotImproved},
    {"undershoot_negative_before",
     [](Json& r) { r["ssr"]["thickness_ablation"] = {{"undershoot_before", -0.1}, {"undershoot_after", 0.2}}; },
     status::kThicknessAblationNotImproved},
    {"undershoot_defaults",
     [](Json& r) { r["ssr"]["thickness_ablation"] = {{"undershoot_before", 0.0}, {"undershoot_after", 0.0}}; },
     status::kThicknessAblationNotImproved},
    {"undershoot_nulls_read_as_zero",
     [](Json& r) { r["ssr"]["thickness_ablation"] = {{"undershoot_before", nullptr}, {"undershoot_after", 0.2}}; },
     status::kOk},
    {"no_ablation", [](Json& r) { r["ssr"].erase("thickness_ablation"); }, status::kThicknessAblationNotImproved},
    {"ablation_not_an_object", [](Json& r) { r["ssr"]["thickness_ablation"] = Json::array({0.1, 0.2}); },
     status::kThicknessAblationNotImproved},
    // The ablation is only looked at once every other rule passes.
    {"failure_before_ablation",
     [](Json& r) {
         r["ssr"]["num_hits"] = 1;
         r["ssr"].erase("thickness_ablation");
     },
     status::kHitRateBelowMin},
};

class ReportStatus : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportStatus, IsReadFromTheSection) {
    Json report = passing_report();
    GetParam().change(report);
    EXPECT_EQ(evaluate_m5_status(report), GetParam().status) << report.dump();
}

INSTANTIATE_TEST_SUITE_P(Rows, ReportStatus, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripeArray, NineNumbersOrNothing) {
    const Json nine = Json::parse("[1, 0.5, 0.25, 2e-1, 0, -1, 3, 4, 0.1]");
    const auto parsed = parse_stripe_array(&nine);
    ASSERT_TRUE(parsed.has_value());
    // Each number through double to float.
    EXPECT_EQ(*parsed, (StripeContrast{1.0f, 0.5f, 0.25f, 0.2f, 0.0f, -1.0f, 3.0f, 4.0f, 0.1f}));

    for (const char* text : {"[1, 2, 3, 4, 5, 6, 7, 8]", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10]",
                             "[1, 2, 3, 4, null, 6, 7, 8, 9]", "[1, 2, 3, 4, \"5\", 6, 7, 8, 9]",
                             "[1, 2, 3, 4, [5], 6, 7, 8, 9]", "{\"0\": 1}", "0.5", "null"}) {
        const Json value = Json::parse(text);
        EXPECT_FALSE(parse_stripe_array(&value).has_value()) << text;
    }
    EXPECT_FALSE(parse_stripe_array(nullptr).has_value());
}

}  // namespace
}  // namespace qv::viewer::ssr_report
