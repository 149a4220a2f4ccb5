// The sampled self-check against a domain whose sum and product rules are
// too narrow (a build switch of this test binary only): the misses name the
// wrong rule and the sample, the sampling stops after the sample in which
// the list reaches sixteen lines, and the sample numbers are those of an
// independent float32 replay of the generator.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shader_check/verify/containment.hpp"

namespace qv::shader_check::verify::domain {
// Declared by hand for this binary: name and namespace must match the definition, or the link
// fails. A nonzero value stays in force for later reports in the process until it is set back.
extern double test_add_narrowing;
extern double test_mul_narrowing;
}  // namespace qv::shader_check::verify::domain

namespace qv::shader_check::verify {
namespace {

using OpSample = std::pair<std::string, std::uint64_t>;

class NarrowedDomain : public ::testing::Test {
protected:
    // googletest runs this also after a failed ASSERT, so a narrowing set by one test cannot leak
    // into the next. A further switch needs its own reset here.
    void TearDown() override {
        domain::test_add_narrowing = 0.0;
        domain::test_mul_narrowing = 0.0;
    }

    static std::vector<OpSample> op_samples(const nlohmann::json& report) {
        std::vector<OpSample> out;
        for (const auto& line : report["failures"]) {
            const std::string text = line.get<std::string>();
            // For "add sample 4304: Interval ..." the separator is found at 3 and the first colon
            // at 15. The number starts 8 characters past the separator, at 11, and is 15 - 3 - 8 =
            // 4 characters long.
            const auto space = text.find(" sample ");
            const auto colon = text.find(':');
            out.emplace_back(text.substr(0, space), std::stoull(text.substr(space + 8, colon - space - 8)));
        }
        return out;
    }
};

// Sets no narrowing, so it is the control for the tests below: their misses come from the
// switches.
TEST_F(NarrowedDomain, TheShippedRulesMissNothing) {
    EXPECT_EQ(containment_report()["status"], "passed");
}

TEST_F(NarrowedDomain, ASumRuleOneUnitTooNarrowIsCaughtByTheAddCheck) {
    domain::test_add_narrowing = 1.0;
    const nlohmann::json report = containment_report();
    EXPECT_EQ(report["status"], "failed");
    // The count stays at eleven operations of a million samples, although the sampling stops at
    // sample 324030.
    EXPECT_EQ(report["evaluated_samples"], 11000000u);
    const std::vector<std::uint64_t> expected{4304,   16675,  40497,  45061,  79023,  94291,  96746,  119717,
                                              132118, 208270, 213580, 218084, 221622, 279756, 286885, 324030};
    std::vector<OpSample> want;
    for (const std::uint64_t n : expected) want.emplace_back("add", n);
    // An ASSERT, because the const operator[] used on the list below does not check its index.
    ASSERT_EQ(op_samples(report), want) << "67 samples of the million miss; the sampling stops at the 16th";
    EXPECT_EQ(report["failures"][0],
              "add sample 4304: Interval { lo: -98.5, hi: 199.0, may_nan: false, may_pos_inf: false, "
              "may_neg_inf: false, may_neg_zero: true } does not contain 199.2753");
}

TEST_F(NarrowedDomain, AProductRuleTooNarrowIsCaughtByTheMulCheck) {
    domain::test_mul_narrowing = 100.0;
    const nlohmann::json report = containment_report();
    const std::vector<std::uint64_t> expected{4304,   30207,  33560,  40497,  44375,  45061,  79023,  102906,
                                              119571, 119717, 132118, 150520, 176716, 205554, 225203, 227154};
    std::vector<OpSample> want;
    for (const std::uint64_t n : expected) want.emplace_back("mul", n);
    ASSERT_EQ(op_samples(report), want);
    // The value lies 27.655 above the narrowed upper bound of 9900.
    EXPECT_EQ(report["failures"][0],
              "mul sample 4304: Interval { lo: -9900.0, hi: 9900.0, may_nan: false, may_pos_inf: false, "
              "may_neg_inf: false, may_neg_zero: true } does not contain 9927.655");
}

TEST_F(NarrowedDomain, TheSampleThatReachesSixteenLinesIsCheckedToItsEnd) {
    domain::test_add_narrowing = 1.0;
    // With 90 instead of 100, sample 102906 no longer misses. The add line of 119717 is then the
    // sixteenth and its mul line the seventeenth. With 102906 in the list, 119571 would be the
    // sixteenth line, and nothing would show that a sample is finished after the limit is reached.
    domain::test_mul_narrowing = 90.0;
    const nlohmann::json report = containment_report();
    const std::vector<OpSample> expected{
        {"add", 4304},  {"mul", 4304},  {"add", 16675}, {"mul", 30207},  {"mul", 33560},  {"add", 40497},
        {"mul", 40497}, {"mul", 44375}, {"add", 45061}, {"mul", 45061},  {"add", 79023},  {"mul", 79023},
        {"add", 94291}, {"add", 96746}, {"mul", 119571}, {"add", 119717}, {"mul", 119717}};
    EXPECT_EQ(op_samples(report), expected);
}

}  // namespace
}  // namespace qv::shader_check::verify
