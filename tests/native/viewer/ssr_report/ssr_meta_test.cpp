// The "ssr" section a glossy capture writes, compared as JSON text so that
// the key order, the integer/float split, the widened single-precision
// digits and null for what is not finite are all part of the check.
#include "viewer/ssr_report/ssr_meta.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::viewer::ssr_report {
namespace {

constexpr float kMetaNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SsrMeta, AMeasuredCaptureBecomesTheWholeSection) {
    SsrMetaInputs inputs;
    inputs.trace_stats = SsrTraceStats{.counters = {.rays = 1000, .hits = 250, .total_steps = 12000, .misses = 750,
                                                   .miss_ibl_samples = 300},
                                       .trace_ms = 1.5f,
                                       .shade_ms = 0.25f,
                                       .fallback_ms = 0.125f};
    inputs.stripe_contrast = StripeContrast{0.5f, 0.5f, 0.375f, 0.25f, 0.25f, 0.125f, 0.125f, 0.0625f, 0.0625f};
    inputs.stripe_contrast_reference = StripeContrast{0.5f, 0.5f, 0.5f, 0.25f, 0.25f, 0.25f, 0.125f, 0.125f, 0.0625f};
    inputs.ref_vs_ssr_mean_abs_diff = 0.1f;
    inputs.num_streaks_gt1px = 1;
    inputs.max_delta_e_miss = 1.5f;
    inputs.min_rgb_miss = 0.5f;

    const BuiltSsrMeta built = build_ssr_meta(inputs);
    EXPECT_EQ(built.status, "OK");
    // hit rate 250 / 1000, 12 steps a ray, 300 of 750 misses from the
    // environment (0.4 in single precision, widened), 1.5 + 0.25 + 0.125 ms.
    EXPECT_EQ(built.meta.dump(),
              R"({"avg_steps":12.0,"edge_streaks":{"num_streaks_gt1px":1},"hit_rate":0.25,)"
              R"("max_delta_e_miss":1.5,"min_rgb_miss":0.5,"miss_ibl_ratio":0.4000000059604645,)"
              R"("miss_ibl_samples":300,"num_hits":250,"num_misses":750,"num_rays":1000,)"
              R"("perf_ms":{"fallback_ms":0.125,"shade_ms":0.25,"total_ssr_ms":1.875,"trace_ms":1.5},)"
              R"("ref_vs_ssr_mean_abs_diff":0.10000000149011612,"status":"OK",)"
              R"("stripe_analysis":{"delta":[0.0,0.0,-0.125,0.0,0.0,-0.125,0.0,-0.0625,0.0],)"
              R"("min_contrast_ref":0.0625,"min_contrast_ssr":0.0625,"monotonic_ref":true,"monotonic_ssr":true,)"
              R"("reference":[0.5,0.5,0.5,0.25,0.25,0.25,0.125,0.125,0.0625],)"
              R"("ssr":[0.5,0.5,0.375,0.25,0.25,0.125,0.125,0.0625,0.0625]},)"
              R"("stripe_contrast":[0.5,0.5,0.375,0.25,0.25,0.125,0.125,0.0625,0.0625],)"
              R"("stripe_contrast_reference":[0.5,0.5,0.5,0.25,0.25,0.25,0.125,0.125,0.0625],"total_steps":12000})");
    EXPECT_EQ(built.meta["status"], built.status);
}

TEST(SsrMeta, WithoutCountersOrContrastsEverythingIsZeroAndTheAnalysisEmpty) {
    SsrMetaInputs inputs;
    inputs.ref_vs_ssr_mean_abs_diff = kMetaNaN;
    inputs.max_delta_e_miss = std::numeric_limits<float>::infinity();
    const BuiltSsrMeta built = build_ssr_meta(inputs);
    EXPECT_EQ(built.status, "FAIL: trace_stats_unavailable");
    EXPECT_EQ(built.meta.dump(),
              R"({"avg_steps":0.0,"edge_streaks":{"num_streaks_gt1px":0},"hit_rate":0.0,)"
              R"("max_delta_e_miss":null,"min_rgb_miss":0.0,"miss_ibl_ratio":0.0,)"
              R"("miss_ibl_samples":0,"num_hits":0,"num_misses":0,"num_rays":0,)"
              R"("perf_ms":{"fallback_ms":0.0,"shade_ms":0.0,"total_ssr_ms":0.0,"trace_ms":0.0},)"
              R"("ref_vs_ssr_mean_abs_diff":null,"status":"FAIL: trace_stats_unavailable",)"
              R"("stripe_analysis":{},"stripe_contrast":[],"stripe_contrast_reference":[],"total_steps":0})");
}

TEST(SsrMeta, RatiosOverNoRaysOrNoMissesAreZero) {
    SsrMetaInputs inputs;
    inputs.trace_stats = SsrTraceStats{.counters = {.rays = 0, .hits = 3, .total_steps = 40, .misses = 0, .miss_ibl_samples = 7}};
    const Json meta = build_ssr_meta(inputs).meta;
    EXPECT_EQ(meta["hit_rate"].dump(), "0.0");
    EXPECT_EQ(meta["avg_steps"].dump(), "0.0");
    EXPECT_EQ(meta["miss_ibl_ratio"].dump(), "0.0");
    EXPECT_EQ(meta["num_hits"].dump(), "3");
}

TEST(SsrMeta, OneContrastRowAloneLeavesTheAnalysisEmptyButIsStored) {
    SsrMetaInputs inputs;
    inputs.stripe_contrast = StripeContrast{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
    const Json meta = build_ssr_meta(inputs).meta;
    EXPECT_EQ(meta["stripe_analysis"].dump(), "{}");
    EXPECT_EQ(meta["stripe_contrast"].size(), 9u);
    EXPECT_EQ(meta["stripe_contrast_reference"].dump(), "[]");
}

TEST(SsrMeta, ANaNContrastIsNullInTheRowsLeftOutOfTheMinimumAndBreaksTheFall) {
    SsrMetaInputs inputs;
    inputs.trace_stats = SsrTraceStats{.counters = {.rays = 100, .hits = 50}};
    inputs.min_rgb_miss = 0.5f;
    inputs.stripe_contrast = StripeContrast{0.5f, kMetaNaN, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.125f};
    inputs.stripe_contrast_reference = StripeContrast{kMetaNaN, kMetaNaN, kMetaNaN, kMetaNaN, kMetaNaN, kMetaNaN, kMetaNaN, kMetaNaN, kMetaNaN};
    const BuiltSsrMeta built = build_ssr_meta(inputs);
    EXPECT_EQ(built.status, "FAIL: stripe_contrast_invalid");
    const Json& analysis = built.meta["stripe_analysis"];
    EXPECT_EQ(analysis["ssr"][1].dump(), "null");
    EXPECT_EQ(analysis["delta"][2].dump(), "null");
    EXPECT_EQ(analysis["min_contrast_ssr"].dump(), "0.125");
    // Nothing but NaN has no finite minimum.
    EXPECT_EQ(analysis["min_contrast_ref"].dump(), "null");
    EXPECT_EQ(analysis["monotonic_ssr"].dump(), "false");
    EXPECT_EQ(analysis["monotonic_ref"].dump(), "false");
}

}  // namespace
}  // namespace qv::viewer::ssr_report
