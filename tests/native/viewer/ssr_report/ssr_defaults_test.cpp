// Completing old and partial reports: the full default section of an empty
// report, the move of the legacy root members, the root status copied into
// the section, and members a report already holds left as they are.
#include "viewer/ssr_report/ssr_defaults.hpp"

#include <gtest/gtest.h>

#include "viewer/ssr_report/m5_status.hpp"

namespace qv::viewer::ssr_report {
namespace {

constexpr const char* kDefaultSection =
    R"({"avg_steps":0.0,"edge_streaks":{"num_streaks_gt1px":0},"hit_rate":0.0,"max_delta_e_miss":0.0,)"
    R"("min_rgb_miss":0.0,"miss_ibl_ratio":0.0,"miss_ibl_samples":0,"num_hits":0,"num_misses":0,"num_rays":0,)"
    R"("perf_ms":{"fallback_ms":0.0,"shade_ms":0.0,"total_ssr_ms":0.0,"trace_ms":0.0},)"
    R"("ref_vs_ssr_mean_abs_diff":0.0,"status":"UNINITIALIZED","stripe_contrast":[],)"
    R"("stripe_contrast_reference":[],"total_steps":0})";

TEST(SsrDefaults, TheDefaultSectionHoldsZerosEmptyRowsAndThePlaceholderStatus) {
    EXPECT_EQ(default_ssr_value().dump(), kDefaultSection);
}

TEST(SsrDefaults, AnEmptyReportGainsTheWholeSectionAndTheRootPlaceholder) {
    Json report = Json::object();
    ensure_ssr_defaults(report);
    Json expected_section = Json::parse(kDefaultSection);
    expected_section["thickness_ablation"] = Json::parse(R"({"undershoot_after":0.0,"undershoot_before":0.0})");
    EXPECT_EQ(report["ssr"].dump(), expected_section.dump());
    EXPECT_EQ(report["ssr_status"], "SSR_UNINITIALIZED");
    EXPECT_EQ(report["ssr"]["status"], "UNINITIALIZED");
    EXPECT_EQ(report.size(), 2u);
    EXPECT_EQ(evaluate_m5_status(report), "FAIL: trace_stats_unavailable");
}

TEST(SsrDefaults, LegacyRootMembersMoveIntoTheSection) {
    Json report = Json::parse(R"({
      "ssr_stripe_contrast": [0.9, 0.8],
      "ssr_edge_streaks": {"num_streaks_gt1px": 4},
      "ssr": {"stripe_contrast": [0.1], "edge_streaks": {"num_streaks_gt1px": 0}, "num_rays": 7},
      "other": 1
    })");
    ensure_ssr_defaults(report);
    EXPECT_FALSE(report.contains("ssr_stripe_contrast"));
    EXPECT_FALSE(report.contains("ssr_edge_streaks"));
    EXPECT_EQ(report["ssr"]["stripe_contrast"].dump(), "[0.9,0.8]");
    EXPECT_EQ(report["ssr"]["edge_streaks"].dump(), R"({"num_streaks_gt1px":4})");
    EXPECT_EQ(report["other"], 1);
    // A section that exists keeps its counters and gets none added.
    EXPECT_EQ(report["ssr"]["num_rays"], 7);
    EXPECT_FALSE(report["ssr"].contains("num_hits"));
    EXPECT_FALSE(report["ssr"].contains("stripe_contrast_reference"));
}

TEST(SsrDefaults, LegacyMembersWithoutASectionLandInTheDefaultOne) {
    Json report = Json::parse(R"({"ssr_stripe_contrast": [0.5, 0.4]})");
    ensure_ssr_defaults(report);
    EXPECT_EQ(report["ssr"]["stripe_contrast"].dump(), "[0.5,0.4]");
    EXPECT_EQ(report["ssr"]["num_rays"], 0);
    EXPECT_FALSE(report.contains("ssr_stripe_contrast"));
}

TEST(SsrDefaults, TheRootStatusIsCopiedIntoTheSection) {
    Json report = Json::parse(R"({"ssr": {"status": "UNINITIALIZED"}, "ssr_status": "OK"})");
    ensure_ssr_defaults(report);
    EXPECT_EQ(report["ssr"]["status"], "OK");
    EXPECT_EQ(report["ssr_status"], "OK");
}

TEST(SsrDefaults, PresentMembersStayAsTheyAre) {
    Json report = Json::parse(R"({"ssr": {
      "hit_rate": 0.5, "perf_ms": {"trace_ms": 2.0}, "min_rgb_miss": null, "status": "FAIL: hit_rate_below_min",
      "thickness_ablation": {"undershoot_before": 0.3}
    }})");
    ensure_ssr_defaults(report);
    const Json& section = report["ssr"];
    EXPECT_EQ(section["hit_rate"], 0.5);
    // A partial timing object is not completed.
    EXPECT_EQ(section["perf_ms"].dump(), R"({"trace_ms":2.0})");
    EXPECT_TRUE(section["min_rgb_miss"].is_null());
    EXPECT_EQ(section["status"], "FAIL: hit_rate_below_min");
    EXPECT_EQ(section["thickness_ablation"].dump(), R"({"undershoot_before":0.3})");
    EXPECT_EQ(section["avg_steps"].dump(), "0.0");
    EXPECT_EQ(section["stripe_contrast"].dump(), "[]");
    EXPECT_EQ(report["ssr_status"], "SSR_UNINITIALIZED");
}

TEST(SsrDefaults, ASectionOrReportOfTheWrongTypeIsReplaced) {
    Json report = Json::parse(R"({"ssr": [1, 2], "ssr_status": 5})");
    ensure_ssr_defaults(report);
    EXPECT_EQ(report["ssr"]["num_rays"], 0);
    // The root status is kept as it is, whatever its type.
    EXPECT_EQ(report["ssr"]["status"], 5);
    EXPECT_EQ(report["ssr_status"], 5);

    Json not_an_object = Json::array({1});
    ensure_ssr_defaults(not_an_object);
    ASSERT_TRUE(not_an_object.is_object());
    EXPECT_EQ(not_an_object["ssr_status"], "SSR_UNINITIALIZED");
}

TEST(SsrDefaults, CompletingTwiceChangesNothingMore) {
    Json report = Json::parse(R"({"ssr_stripe_contrast": [0.5], "ssr_status": "OK", "ssr": {"num_hits": 3}})");
    ensure_ssr_defaults(report);
    const std::string once = report.dump();
    ensure_ssr_defaults(report);
    EXPECT_EQ(report.dump(), once);
}

TEST(SsrDefaults, AFieldIsOnlyAddedWhenAbsent) {
    Json object = Json::parse(R"({"kept": null})");
    ensure_ssr_field(object, "kept", 1.0);
    ensure_ssr_field(object, "added", Json::array());
    EXPECT_EQ(object.dump(), R"({"added":[],"kept":null})");
    Json list = Json::array({1});
    ensure_ssr_field(list, "added", 1.0);
    EXPECT_EQ(list.dump(), "[1]");
}

}  // namespace
}  // namespace qv::viewer::ssr_report
