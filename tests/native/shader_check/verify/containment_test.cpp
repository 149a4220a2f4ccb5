// The sampled self-check of the interval domain: the containment rule, the
// line of a miss, and the whole sampling over the shipped domain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shader_check/verify/containment.hpp"
#include "support/time_limits.hpp"

namespace qv::shader_check::verify {
namespace {

using domain::Interval;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Fills the fields directly in their declared order, so a case can put lo above hi. Such an
// interval has no finite member, and what it still holds comes from its flags alone.
Interval interval(float lo, float hi, bool nan = false, bool pos_inf = false, bool neg_inf = false,
                  bool neg_zero = false) {
    return Interval{lo, hi, nan, pos_inf, neg_inf, neg_zero};
}

struct ContainsCase {
    const char* what;
    Interval interval;
    float value;
    bool contained;
};

class CheckContains : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(CheckContains, AppendsALineExactlyForAMiss) {
    // The list starts with one entry, so a check that cleared or overwrote earlier misses would
    // fail here as well.
    std::vector<std::string> failures{"earlier"};
    check_contains(failures, "add", 3, GetParam().interval, GetParam().value);
    // An ASSERT, so that the last line is not taken for a new miss when none was appended.
    ASSERT_EQ(failures.size(), GetParam().contained ? 1u : 2u) << GetParam().what;
    EXPECT_EQ(failures.front(), "earlier");
    if (!GetParam().contained) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(failures.back().rfind("add sample 3: Interval { lo: ", 0), 0u);
    }
}

// The two zeros compare equal as floats, so a plain lo <= v && v <= hi would let -0.0 into [0, 1];
// the sign has to be looked at before the range. In the same way NaN and the infinities depend on
// their own flags, even where the other flags are set or a bound is infinite. The literal
// 100.00001f rounds to the first float above 100, about 0.0000076 higher, so it tests hi at the
// finest step.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckContains,
    ::testing::Values(
        ContainsCase{"positive zero against the range", interval(0, 1), 0.0f, true},
        ContainsCase{"positive zero outside the range", interval(0.5f, 1), 0.0f, false},
        ContainsCase{"negative zero needs its flag", interval(0, 1), -0.0f, false},
        ContainsCase{"negative zero with its flag", interval(0, 1, false, false, false, true), -0.0f, true},
        ContainsCase{"negative zero by the flag alone", interval(1, 0, false, false, false, true), -0.0f, true},
        ContainsCase{"an empty interval holds not even lo", interval(1, 0), 1.0f, false},
        ContainsCase{"an empty interval holds not even hi", interval(1, 0), 0.0f, false},
        ContainsCase{"both bounds are inclusive", interval(-100, 100), 100.0f, true},
        ContainsCase{"lo is inclusive", interval(-100, 100), -100.0f, true},
        ContainsCase{"above hi", interval(-100, 100), 100.00001f, false},
        ContainsCase{"NaN needs its flag", interval(-kInf, kInf, false, true, true, true), std::nanf(""), false},
        ContainsCase{"NaN with its flag", interval(1, 0, true), std::nanf(""), true},
        ContainsCase{"+inf needs its own flag", interval(-1, 1, true, false, true, true), kInf, false},
        ContainsCase{"+inf with its flag", interval(1, 0, false, true), kInf, true},
        ContainsCase{"-inf needs its own flag", interval(-1, 1, true, true, false, true), -kInf, false},
        ContainsCase{"-inf with its flag", interval(1, 0, false, false, true), -kInf, true},
        ContainsCase{"the largest float inside the full range", Interval::full(),
                     std::numeric_limits<float>::max(), true}));

// Fixes the number format too: whole numbers keep ".0", negative zero keeps its sign, small values
// use an exponent without padding, and NaN and infinity are written as words. The value in each
// call misses its interval, so five calls give five lines in call order.
TEST(CheckContains, TheLineNamesOpSampleIntervalAndValue) {
    std::vector<std::string> failures;
    check_contains(failures, "div", 12, interval(0, 1), -0.0f);
    check_contains(failures, "sqrt", 0, interval(0, 99.5f), 100.0f);
    check_contains(failures, "normalize", 999999, interval(1, 2), 1e-5f);
    check_contains(failures, "dot", 7, interval(2, 1), std::nanf(""));
    check_contains(failures, "max", 8, interval(-1, 1), kInf);
    const std::string flags = "may_nan: false, may_pos_inf: false, may_neg_inf: false, may_neg_zero: false }";
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "div sample 12: Interval { lo: 0.0, hi: 1.0, " + flags + " does not contain -0.0",
                            "sqrt sample 0: Interval { lo: 0.0, hi: 99.5, " + flags + " does not contain 100.0",
                            "normalize sample 999999: Interval { lo: 1.0, hi: 2.0, " + flags +
                                " does not contain 1e-5",
                            "dot sample 7: Interval { lo: 2.0, hi: 1.0, " + flags + " does not contain NaN",
                            "max sample 8: Interval { lo: -1.0, hi: 1.0, " + flags + " does not contain inf",
                        }));
}

TEST(ContainmentReport, TheShippedDomainContainsEverySample) {
    // The sampling's own work on this thread, which a busy machine does not stretch.
    const qv::testing::ThreadCpuTimer timer;
    const nlohmann::json report = containment_report();
    // Read before the report is serialised and compared, so that work does not count towards the
    // limit.
    const double ms = timer.seconds() * 1000.0;
    RecordProperty("containment_ms", std::to_string(ms));
    // nlohmann::json keeps object keys sorted by default, so the text does not depend on the order
    // in which the report is filled. The total is 11 operations times 1,000,000 samples; adding an
    // operation changes both the list and the total.
    EXPECT_EQ(report.dump(),
              R"({"evaluated_samples":11000000,"failures":[],"ops":["add","sub","mul","div","sqrt","inverseSqrt",)"
              R"("min","max","clamp","dot","normalize"],"samples_per_op":1000000,"soundness":"all sampled )"
              R"(concrete results were contained by the abstract interval plus NaN/Inf flags","status":"passed"})");
    // The serialised text looks the same for a signed and an unsigned integer, so the stored type
    // needs its own check.
    EXPECT_TRUE(report["evaluated_samples"].is_number_unsigned());
    EXPECT_LT(ms, 2000.0);
}

// A generator whose state survived a call would make the second list continue where the first one
// stopped. The comparisons are exact, with no tolerance, because a miss is reported by sample
// number and must be found again from it.
TEST(ContainmentReport, EveryCallDrawsTheSameSamples) {
    const std::vector<ContainmentSample> first = containment_samples(50);
    const std::vector<ContainmentSample> second = containment_samples(50);
    ASSERT_EQ(first.size(), 50u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].a, second[i].a);
        EXPECT_EQ(first[i].normalized[2], second[i].normalized[2]);
    }
    // From a replay of the generator outside the engine.
    EXPECT_EQ(first[0].a, -51.98466110229492f);
    // The literal has more digits than a float needs, so it converts to exactly one float, and a
    // replay that differs in the last bit fails.
    EXPECT_EQ(first[0].b, 10.402582168579102f);
    // A request above the maximum is cut down to it rather than refused: asking for five more
    // returns exactly the maximum.
    EXPECT_EQ(containment_samples(kMaxReplayedContainmentSamples + 5).size(), kMaxReplayedContainmentSamples);
}

}  // namespace
}  // namespace qv::shader_check::verify
