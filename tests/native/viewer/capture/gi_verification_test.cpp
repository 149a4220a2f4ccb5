// The GI stack checks on synthetic read-backs with hand-worked answers: the
// energy ratio at its bound, the component split on identical and random
// images, the composition record's budgets and status, and both sections
// merged into a report record on a temporary folder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "viewer/capture/gi_verification.hpp"

namespace qv::viewer::capture {
namespace {

using Image = std::vector<float>;

// Three floats per pixel and no alpha, unlike the byte images of the capture tests.
Image filled(std::size_t pixels, float r, float g, float b) {
    Image out;
    for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), {r, g, b});
    return out;
}

GiVerificationMetrics metrics_of(const Image& b, const Image& d, const Image& s, const Image& a, const Image& g,
                                 const Image& f, std::uint32_t w, std::uint32_t h) {
    // The message is streamed only when the expectation fails, so error() is not asked of a good
    // result. After a failure the caller gets default metrics and can run on without reading a
    // missing value.
    auto m = compute_gi_verification({b, d, s, a, g, f}, w, h);
    EXPECT_TRUE(m.ok()) << m.error().message();
    return m.ok() ? *m : GiVerificationMetrics{};
}

// The brackets fix the order of the additions. The tests below compare ratios for exact equality,
// so a different grouping could move them by a last bit.
float y_of(float r, float g, float b) { return (0.2126f * r + 0.7152f * g) + 0.0722f * b; }

TEST(GiVerification, ABlackBaselineCountsNoPixel) {
    const Image zero = filled(6, 0.0f, 0.0f, 0.0f);
    const Image bright = filled(6, 5.0f, 5.0f, 5.0f);
    // No pixel passes the luminance floor, so the fraction would be 0 / 0. The expected answer is
    // 0, not NaN, however bright the other images are.
    const GiVerificationMetrics m = metrics_of(zero, zero, zero, bright, bright, bright, 3, 2);
    EXPECT_EQ(m.max_ratio, 0.0f);
    EXPECT_EQ(m.violation_count, 0u);
    EXPECT_EQ(m.violation_fraction, 0.0f);
}

// A full-stack red channel whose ratio to a baseline red of 0.5 is exactly
// `ratio` in single precision.
float red_with_ratio(float ratio) {
    const float yb = y_of(0.5f, 0.0f, 0.0f);
    // Half the ratio is only a first guess, since weighting and dividing both round. The loop then
    // moves one representable float at a time, up or down, until the quotient is exact.
    float r = 0.5f * ratio;
    for (int i = 0; i < 64 && y_of(r, 0.0f, 0.0f) / yb != ratio; ++i)
        r = std::nextafter(r, y_of(r, 0.0f, 0.0f) / yb < ratio ? 2.0f : 0.0f);
    // The search stops after 64 steps and some ratios may have no exact solution, so a miss is
    // reported here rather than weakening the test that uses the value.
    EXPECT_EQ(y_of(r, 0.0f, 0.0f) / yb, ratio);
    return r;
}

TEST(GiVerification, TheViolationBoundIsExclusive) {
    // Pixels: ratio exactly 1.0501, 1.0502, 1 and a skipped one (baseline
    // luminance at 1e-6 or below).
    const float at_bound = red_with_ratio(1.0501f);
    const float above = red_with_ratio(1.0502f);
    const Image b = {0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 0, 0, 1e-7f, 0, 0};
    // The last pixel's baseline luminance is about 2e-8, under the floor. Its full-stack red of 9
    // would otherwise give an enormous ratio and become the maximum.
    const Image f = {at_bound, 0, 0, above, 0, 0, 0.5f, 0, 0, 9.0f, 0, 0};
    const Image zero = filled(4, 0, 0, 0);
    const GiVerificationMetrics m = metrics_of(b, zero, zero, zero, zero, f, 4, 1);
    EXPECT_EQ(m.violation_count, 1u);
    EXPECT_EQ(m.max_ratio, 1.0502f);
    // The divisor is the three pixels that were counted, not the four in the image.
    EXPECT_EQ(m.violation_fraction, 1.0f / 3.0f);
}

TEST(GiVerification, NaNAndInfiniteRatiosAreSkipped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Image b = {nan, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // Pixel 0 has a NaN baseline and pixel 1 an infinite ratio, which leaves pixel 2 with a ratio
    // of 1. If infinity were counted, it would be both the maximum and a violation.
    const Image f = {2.0f, 2.0f, 2.0f, inf, 0, 0, 1.0f, 1.0f, 1.0f};
    const Image zero = filled(3, 0, 0, 0);
    const GiVerificationMetrics m = metrics_of(b, zero, zero, zero, zero, f, 3, 1);
    EXPECT_EQ(m.max_ratio, 1.0f);
    EXPECT_EQ(m.violation_count, 0u);
    EXPECT_EQ(m.violation_fraction, 0.0f);
}

TEST(GiVerification, IdenticalStatesOverNoSpecularChangeOnlyTheAoDiffuse) {
    const std::uint32_t w = 4, h = 3;
    Image b, d;
    for (std::size_t i = 0; i < w * h; ++i) {
        b.insert(b.end(), {0.1f * i, 0.5f, 2.0f - 0.1f * i});
        d.insert(d.end(), {0.3f, 0.05f * i, 1.0f});
    }
    // The largest |B - D| over all channels: pixel 0's blue, 2 - 1.
    float expected = 0.0f;
    // Recomputes the expected maximum from the inputs with the same float subtraction, so the
    // metric can be compared exactly. The check against 1 below guards this loop itself.
    for (std::size_t i = 0; i < b.size(); ++i) expected = std::max(expected, std::fabs(b[i] - d[i]));
    const Image s = filled(w * h, 0, 0, 0);
    // The baseline is passed again for the last three images, so nothing changes from one stage to
    // the next and the SSGI and SSR deltas must be exactly 0.
    const GiVerificationMetrics m = metrics_of(b, d, s, b, b, b, w, h);
    EXPECT_EQ(m.ao_max_diffuse_delta, expected);
    EXPECT_EQ(expected, 1.0f);
    EXPECT_EQ(m.ao_max_unintended_spec_delta, 0.0f);
    EXPECT_EQ(m.ssgi_max_diffuse_delta, 0.0f);
    EXPECT_EQ(m.ssgi_max_unintended_spec_delta, 0.0f);
    EXPECT_EQ(m.ssr_max_spec_delta, 0.0f);
    EXPECT_EQ(m.ssr_max_unintended_diffuse_delta, 0.0f);
    EXPECT_EQ(m.max_unintended_component_delta, 0.0f);
}

TEST(GiVerification, UnintendedDeltasAreRoundingOnly) {
    const std::uint32_t w = 16, h = 16;
    // A fixed seed and values from 0 to 4. Six unrelated images make sure that small unintended
    // deltas come from the way the components are split, not from similar inputs.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    auto random = [&] {
        Image out(std::size_t{w} * h * 3);
        for (float& v : out) v = value(rng);
        return out;
    };
    const Image b = random(), d = random(), s = random(), a = random(), g = random(), f = random();
    const GiVerificationMetrics m = metrics_of(b, d, s, a, g, f, w, h);
    // Operands below 8: a unit of the last place is at most 2^-20.
    const float few_ulps = 4.0f * std::ldexp(1.0f, -20);
    // The bound is 4 * 2^-20, about 3.8e-6. Exact zero cannot be asked for, because adding and
    // subtracting floats need not cancel to the last bit.
    EXPECT_LE(m.ao_max_unintended_spec_delta, few_ulps);
    EXPECT_LE(m.ssgi_max_unintended_spec_delta, few_ulps);
    EXPECT_LE(m.ssr_max_unintended_diffuse_delta, few_ulps);
    // The overall figure must be the largest of the three values, so this comparison is exact.
    EXPECT_EQ(m.max_unintended_component_delta,
              std::max({m.ao_max_unintended_spec_delta, m.ssgi_max_unintended_spec_delta,
                        m.ssr_max_unintended_diffuse_delta}));
    // The intended ones are real differences of the random images.
    EXPECT_GT(m.ao_max_diffuse_delta, 1.0f);
    // Guards against a metric that passes the small bounds above by reporting nothing. With 768
    // random channels from 0 to 4, some difference above 1 is practically certain.
    EXPECT_GT(m.ssr_max_spec_delta, 1.0f);
}

TEST(GiVerification, ANaNChannelIsPassedOver) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Image b = filled(2, 1.0f, 1.0f, 1.0f);
    Image d = filled(2, 0.25f, 0.25f, 0.25f);
    // Only the red of pixel 0 is NaN. The other five channels differ by 1 - 0.25 = 0.75, which
    // must survive as the maximum.
    d[0] = nan;
    const Image s = filled(2, 0, 0, 0);
    const GiVerificationMetrics m = metrics_of(b, d, s, b, b, b, 2, 1);
    EXPECT_EQ(m.ao_max_diffuse_delta, 0.75f);
}

TEST(GiVerification, ShortImagesAreRefused) {
    const Image ok = filled(4, 1, 1, 1);
    const Image short_one = filled(3, 1, 1, 1);
    // A 2 x 2 image needs 12 floats and the fifth one has 9. The short image is placed late in the
    // list so that checking only the first would not be enough.
    auto m = compute_gi_verification({ok, ok, ok, ok, short_one, ok}, 2, 2);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().kind(), ErrorKind::InvalidArgument);
}

TEST(GiVerification, TheSectionHoldsEveryMemberAndTheTolerance) {
    GiVerificationMetrics m;
    m.max_ratio = 1.25f;
    m.violation_count = 3;
    // NaN stands in for a fraction that cannot be written as a number; the section must hold null
    // there. The fields not set here stay at their default of 0, which the checks further down
    // rely on.
    m.violation_fraction = std::numeric_limits<float>::quiet_NaN();
    m.ssr_max_spec_delta = 0.5f;
    const Json section = gi_verification_section(m);
    EXPECT_EQ(section["luminance"]["max_ratio"], 1.25);
    EXPECT_TRUE(section["luminance"]["violation_count"].is_number_integer());
    EXPECT_EQ(section["luminance"]["violation_count"], 3);
    EXPECT_TRUE(section["luminance"]["violation_fraction"].is_null());
    const Json& iso = section["component_isolation"];
    // The tolerance is 1 / 255 in single precision widened to double, hence digits that leave
    // 0.00392156862... after the eighth decimal. Comparing the dumped text pins the exact value.
    EXPECT_EQ(iso["tolerance_1_over_255"].dump(), "0.003921568859368563");
    EXPECT_EQ(iso["ssr"]["max_spec_delta"], 0.5);
    // AO and SSGI share these two member names. SSR is meant to change the specular part, so its
    // intended and unintended members are the other way round.
    for (const char* key : {"max_diffuse_delta", "max_unintended_spec_delta"}) {
        EXPECT_EQ(iso["ao"][key], 0.0);
        EXPECT_EQ(iso["ssgi"][key], 0.0);
    }
    EXPECT_EQ(iso["ssr"]["max_unintended_diffuse_delta"], 0.0);
    EXPECT_EQ(iso["max_unintended_component_delta"], 0.0);
}

// Every measurement within its budget, each through its CPU figure.
GiCompositionInputs within_budgets() {
    GiCompositionInputs in;
    in.ao_listed = in.ssgi_listed = in.ssr_listed = in.ssr_flag = true;
    in.ao_weight = 1.0f;
    in.ssgi_weight = 0.5f;
    in.ssr_weight = 0.25f;
    // The times are binary fractions, so the sums are exact: 1 for SSAO and 2 each for SSGI and
    // SSR. The GPU times are left at their defaults, which makes the CPU figures count.
    in.ssao_ms = std::array<float, 3>{0.5f, 0.25f, 0.25f};
    in.ssgi_ms = std::array<float, 4>{1.0f, 0.5f, 0.25f, 0.25f};
    in.ssr_ms = std::array<float, 3>{1.0f, 0.5f, 0.5f};
    in.composite_ms = 0.5f;
    in.hzb_cpu_ms = 0.25f;
    return in;
}

TEST(GiComposition, TheHzbBudgetHoldsAtItsLimitOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float hzb;
        const char* status;
    };
    // A time equal to the limit of 0.5 is within budget and the next case is just over it. NaN
    // must count as over, so a lost measurement cannot pass as OK.
    for (const Case& c : {Case{0.5f, "OK"}, Case{0.50001f, "REGRESSION"}, Case{nan, "REGRESSION"}}) {
        GiCompositionInputs in = within_budgets();
        in.hzb_cpu_ms = c.hzb;
        const GiCompositionRecord r = build_gi_composition(in);
        // All other stages stay within their budgets, so a single stage over its limit is enough
        // to turn the whole status.
        EXPECT_EQ(r.status, c.status) << c.hzb;
        const Json& hzb = r.section["perf_budgets"]["hzb"];
        EXPECT_EQ(hzb["within_budget"], std::string(c.status) == "OK") << c.hzb;
        EXPECT_EQ(hzb["budget_ms"], static_cast<double>(0.5f));
    }
    GiCompositionInputs in = within_budgets();
    in.hzb_cpu_ms = nan;
    const Json hzb = build_gi_composition(in).section["perf_budgets"]["hzb"];
    EXPECT_TRUE(hzb["measured_ms"].is_null());
    // The delta is the measured time minus the budget, so a NaN measurement makes it NaN and it is
    // written as null as well.
    EXPECT_TRUE(hzb["delta_ms"].is_null());
}

TEST(GiComposition, GpuTimesAboveZeroReplaceTheCpuFigures) {
    GiCompositionInputs in = within_budgets();
    // GPU times of exactly 0 fall back: the CPU sums.
    Json budgets = build_gi_composition(in).section["perf_budgets"];
    EXPECT_EQ(budgets["hzb"]["measured_ms"], 0.25);
    EXPECT_EQ(budgets["ssao"]["measured_ms"], 1.0);
    EXPECT_EQ(budgets["ssgi"]["measured_ms"], 2.0);
    EXPECT_EQ(budgets["ssr"]["measured_ms"], 2.0);
    // Blur and temporal of the AO, plus the composition.
    EXPECT_EQ(budgets["bilateral_temporal_composite"]["measured_ms"], 1.0);
    // The parts are 0.25 + 0.25 + 0.5 = 1, against a budget of 1.2. A negative delta means time to
    // spare, and the subtraction is done in single precision before widening.
    EXPECT_EQ(budgets["bilateral_temporal_composite"]["delta_ms"], static_cast<double>(1.0f - 1.2f));

    // The order is HZB, SSAO, SSGI, SSR and composite. SSGI is left at 0, so it alone falls back
    // to its CPU sum of 2.
    in.gpu = {0.125f, 3.0f, 0.0f, 0.5f, 0.75f};
    const GiCompositionRecord r = build_gi_composition(in);
    budgets = r.section["perf_budgets"];
    EXPECT_EQ(budgets["hzb"]["measured_ms"], 0.125);
    EXPECT_EQ(budgets["ssao"]["measured_ms"], 3.0);
    EXPECT_EQ(budgets["ssao"]["within_budget"], false);
    EXPECT_EQ(budgets["ssgi"]["measured_ms"], 2.0);
    EXPECT_EQ(budgets["ssr"]["measured_ms"], 0.5);
    // The GPU time replaces only the composite part: 0.25 + 0.25 of CPU blur and temporal plus
    // 0.75 give 1.25, which is over the budget of 1.2.
    EXPECT_EQ(budgets["bilateral_temporal_composite"]["measured_ms"], 1.25);
    EXPECT_EQ(r.status, "REGRESSION");
    // The GPU times are recorded as given, so SSGI shows 0 here although its budget was judged by
    // the CPU figure.
    EXPECT_EQ(r.section["gpu_ms"], (Json{{"hzb", 0.125}, {"ssao", 3.0}, {"ssgi", 0.0}, {"ssr", 0.5},
                                        {"composite", 0.75}}));
    // The CPU figures stay in "timings_ms".
    EXPECT_EQ(r.section["timings_ms"], (Json{{"ao", 1.0}, {"ssgi", 2.0}, {"ssr", 2.0}, {"composite", 0.5},
                                            {"hzb", 0.25}}));
}

TEST(GiComposition, MissingRenderersTimeZeroAndTogglesNeedTheReflectionFlag) {
    GiCompositionInputs in;
    in.ao_listed = true;
    in.ssr_listed = true;
    in.ssr_flag = false;
    const GiCompositionRecord r = build_gi_composition(in);
    // SSR is listed but its flag is off, so its toggle is false. Being listed is enough for AO,
    // and SSGI is not listed at all.
    EXPECT_EQ(r.section["toggles"], (Json{{"ao_enable", true}, {"ssgi_enable", false}, {"ssr_enable", false}}));
    EXPECT_EQ(r.section["timings_ms"], (Json{{"ao", 0.0}, {"ssgi", 0.0}, {"ssr", 0.0}, {"composite", 0.0},
                                            {"hzb", 0.0}}));
    EXPECT_EQ(r.section["gpu_timing"], (Json{{"supported", false}}));
    EXPECT_EQ(r.section["order"], (Json::array({"baseline", "ao", "ssgi", "ssr"})));
    // Stages without a time count as 0, which lies within every budget, so a missing renderer does
    // not cause a regression.
    EXPECT_EQ(r.status, "OK");
    in.ssr_flag = true;
    EXPECT_EQ(build_gi_composition(in).section["toggles"]["ssr_enable"], true);
}

class GiReportTest : public qv::testing::TempDirTest {
protected:
    GiReportTest() : TempDirTest("gi-report") {}
    std::string folder() const { return path("reports/p5"); }
    Json written() const { return Json::parse(qv::testing::read_text(folder() + "/p5_meta.json")); }
    // Keeps the real completion rule but replaces the status rule with a constant "OK". The
    // record's general status then cannot depend on the few sections written by this test.
    static ReflectionReportRules rules() {
        return {reflection_report_rules().complete, [](const Json&) { return std::string("OK"); }};
    }
};

TEST_F(GiReportTest, WritingTwiceReplacesBothSectionsAndKeepsTheOthers) {
    ::testing::internal::CaptureStdout();
    // Seeds the file with a section that neither GI update owns, to show that later writes read
    // the record back and keep it.
    ASSERT_TRUE(
        write_report_meta(folder(), [](Json& r) { r["ssgi"] = Json{{"miss_ratio", 0.5}}; }, rules()).ok());
    GiCompositionInputs in = within_budgets();
    ASSERT_TRUE(write_report_meta(folder(), gi_composition_update(build_gi_composition(in)), rules()).ok());
    GiVerificationMetrics m;
    m.max_ratio = 1.5f;
    ASSERT_TRUE(write_report_meta(folder(), gi_verification_update(m), rules()).ok());
    // 7 ms is over the 0.5 ms HZB budget, so the second composition differs from the first in
    // status, in a timing and in a weight.
    in.hzb_cpu_ms = 7.0f;
    in.ao_weight = 0.75f;
    ASSERT_TRUE(write_report_meta(folder(), gi_composition_update(build_gi_composition(in)), rules()).ok());
    ::testing::internal::GetCapturedStdout();
    const Json record = written();
    EXPECT_EQ(record["p56_status"], "REGRESSION");
    EXPECT_EQ(record["gi_composition"]["weights"]["ao_weight"], 0.75);
    EXPECT_EQ(record["gi_composition"]["timings_ms"]["hzb"], 7.0);
    // Written between the two compositions, so the later composition write must have left this
    // section alone.
    EXPECT_EQ(record["gi_verification"]["luminance"]["max_ratio"], 1.5);
    EXPECT_EQ(record["ssgi"], (Json{{"miss_ratio", 0.5}}));
    // The regression belongs in "p56_status" only; the general status still comes from the rules
    // passed in.
    EXPECT_EQ(record["status"], "OK");
}

}  // namespace
}  // namespace qv::viewer::capture
