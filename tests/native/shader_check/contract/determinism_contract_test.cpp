// The determinism library's contract against the library itself: every entry
// names one function of the include, declares exactly that function's
// arguments, keeps them inside the conditions under which the verifier's
// name summaries apply, and declares output ranges that cover what those
// summaries claim.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shaders/library.hpp"

namespace qv::shader_check::contract {
namespace {

// The checks here are non-fatal ones because gtest's ASSERT macros can only be used in functions
// that return void.
Contract determinism_contract() {
    const auto text = embedded_contract_text("shaders/contracts/determinism.toml");
    EXPECT_TRUE(text.has_value());
    // A fixed day keeps the expiry flag independent of when the test runs.
    auto contract = parse_contract(text.value_or(""), iso_date_day("2026-12-30").value());
    EXPECT_TRUE(contract.ok()) << contract.error().message;
    return std::move(*contract);
}

// The result refers into the contract, which must outlive it. An unknown name records a failure
// and yields the first entry, so the caller still gets a valid reference; that needs a contract
// with at least one entry.
const EntryContract& entry_named(const Contract& contract, std::string_view name) {
    for (const EntryContract& entry : contract.entries)
        if (entry.name == name) return entry;
    ADD_FAILURE() << "no entry " << name;
    return contract.entries.front();
}

TEST(DeterminismContract, EveryEntryNamesOneLibraryFunctionAndItsArguments) {
    const Contract contract = determinism_contract();
    EXPECT_EQ(contract.path, std::string(shaders::kDeterminismIncludePath));
    EXPECT_FALSE(contract.expired);
    // Adding or removing an entry means changing this number as well.
    ASSERT_EQ(contract.entries.size(), 115u);
    const auto tree = shader_check::wgsl::parse(shaders::required_text(shaders::kDeterminismIncludePath));
    ASSERT_TRUE(tree.ok());
    const auto module = shader_check::wgsl::lower_module(*tree);
    ASSERT_TRUE(module.ok());
    // Each name maps to a list, so a function defined twice shows up as size 2 and a missing one
    // as size 0, because operator[] then creates an empty list. The pointers refer into the
    // module's function vector, which must stay unchanged while they are used.
    std::map<std::string, std::vector<const shader_check::wgsl::Function*>> functions;
    for (const shader_check::wgsl::Function& f : module->functions) functions[f.name].push_back(&f);
    for (const EntryContract& entry : contract.entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.proof_status, "proven");
        ASSERT_EQ(functions[entry.name].size(), 1u);
        const shader_check::wgsl::Function& f = *functions[entry.name].front();
        // Fatal, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(entry.inputs.size(), f.arguments.size());
        for (std::size_t i = 0; i < f.arguments.size(); ++i) {
            // Inputs are compared by position, so an entry has to list them in the order of the
            // function's parameters.
            EXPECT_EQ(entry.inputs[i].name(), f.arguments[i].name);
            EXPECT_EQ(entry.inputs[i].tag(), InputContract::Tag::Value);
            ASSERT_NE(entry.inputs[i].range(), nullptr);
            // Also fails when a bound is NaN, as every ordered comparison with NaN is false.
            EXPECT_LE(entry.inputs[i].range()->min, entry.inputs[i].range()->max);
        }
        ASSERT_EQ(entry.outputs.size(), 1u);
        EXPECT_EQ(entry.outputs[0].name, "return");
        EXPECT_FALSE(entry.outputs[0].allow_nan);
        // A function without a result would leave the declared "return" range describing nothing.
        EXPECT_TRUE(f.result.has_value());
    }
}

// Argument ranges inside the conditions of the name summaries: the tangent
// forms need lanes within [-1.4, 1.4], the arc sines and cosines [-1, 1],
// the folded arc tangent [0, 1], the reflections the unit box, the narrow
// cosine claim [-1.4, 1.4]; divisors stay away from zero.
TEST(DeterminismContract, ArgumentsStayInsideTheSummariesConditions) {
    // `argument` is the zero-based position of the input to test, and its whole declared range
    // must lie within lo and hi.
    struct Case {
        std::vector<const char*> names;
        std::size_t argument;
        float lo, hi;
        bool excludes_zero;
    };
    // Infinite bounds put no limit on the range and leave only the zero check, as for reciprocals
    // and divisors. The logarithms and powers start at 1.17549435e-38, the smallest positive
    // normal float, which keeps out zero, negative numbers and subnormals. The reflections appear
    // twice because both of their arguments are limited.
    const std::vector<Case> cases = {
        {{"det_tan", "det_tan2", "det_tan3", "det_tan4"}, 0, -1.4f, 1.4f, false},
        {{"det_cos"}, 0, -1.4f, 1.4f, false},
        {{"det_asin", "det_asin2", "det_asin3", "det_asin4", "det_acos", "det_acos2", "det_acos3", "det_acos4"},
         0, -1.0f, 1.0f, false},
        {{"det_atan01"}, 0, 0.0f, 1.0f, false},
        {{"det_reflect3", "det_reflect4"}, 0, -1.0f, 1.0f, false},
        {{"det_reflect3", "det_reflect4"}, 1, -1.0f, 1.0f, false},
        {{"det_rcp", "det_rcp2", "det_rcp3", "det_rcp4", "det_inverse_sqrt", "det_inverse_sqrt2",
          "det_inverse_sqrt3", "det_inverse_sqrt4"},
         0, -INFINITY, INFINITY, true},
        {{"det_div", "det_div2", "det_div3", "det_div4"}, 1, -INFINITY, INFINITY, true},
        {{"det_log", "det_log_2", "det_log3", "det_log4", "det_log2", "det_log2_2", "det_log2_3", "det_log2_4",
          "det_pow", "det_pow2", "det_pow3", "det_pow4"},
         0, 1.17549435e-38f, INFINITY, true},
    };
    const Contract contract = determinism_contract();
    for (const Case& c : cases) {
        for (const char* name : c.names) {
            SCOPED_TRACE(name);
            const EntryContract& entry = entry_named(contract, name);
            // Makes sure the position exists before it is used as an index.
            ASSERT_GT(entry.inputs.size(), c.argument);
            const RangeContract& range = *entry.inputs[c.argument].range();
            EXPECT_GE(range.min, c.lo);
            EXPECT_LE(range.max, c.hi);
            if (c.excludes_zero) {
                // The range has to lie wholly on one side of zero. A range of [0.5, 2] passes,
                // [-1, 1] fails, and so does [0, 1], since the comparison is strict.
                EXPECT_TRUE(range.min > 0.0f || range.max < 0.0f);
            }
        }
    }
    for (const char* name : {"det_smoothstep", "det_smoothstep2", "det_smoothstep3", "det_smoothstep4"}) {
        const EntryContract& entry = entry_named(contract, name);
        // The ranges of the first two arguments must not even touch, so their difference stays
        // positive for every pair of values drawn from them. With [0, 0.25] and [0.5, 1] it is at
        // least 0.25.
        EXPECT_GT(entry.inputs[1].range()->min, entry.inputs[0].range()->max) << name;
    }
}

// Output ranges that hold the results the name summaries claim.
TEST(DeterminismContract, OutputsCoverTheSummariesClaims) {
    // The wide values are pi and half of pi, each with 0.01 added as slack.
    const float pi = 3.1415927f, pi_wide = 3.1515927f, half_pi_wide = 1.5807964f;
    struct Case {
        std::vector<const char*> names;
        // The interval a summary claims. The test runs the opposite way from the argument test:
        // here the contract's range must contain this interval instead of lying within it.
        float lo, hi;
    };
    // Only det_cos has a positive lower bound, because its argument is held within [-1.4, 1.4],
    // where the cosine stays above 0.16. The reflection bounds follow from the unit box: a lane of
    // e - 2 * dot(n, e) * n is at most 1 + 2 * 3 = 7 with three lanes and 1 + 2 * 4 = 9 with four.
    const std::vector<Case> cases = {
        {{"det_sin", "det_sin2", "det_sin3", "det_sin4", "det_cos2", "det_cos3", "det_cos4"}, -1.1f, 1.1f},
        {{"det_cos"}, 0.1f, 1.1f},
        {{"det_tan", "det_tan2", "det_tan3", "det_tan4"}, -16.0f, 16.0f},
        {{"det_asin", "det_asin2", "det_asin3", "det_asin4", "det_atan", "det_atan_2", "det_atan3", "det_atan4"},
         -half_pi_wide, half_pi_wide},
        {{"det_acos"}, 0.0f, pi},
        {{"det_acos2", "det_acos3", "det_acos4"}, 0.0f, pi_wide},
        {{"det_atan01", "det_smoothstep", "det_smoothstep2", "det_smoothstep3", "det_smoothstep4"}, 0.0f, 1.0f},
        {{"det_atan2", "det_atan2_2", "det_atan2_3", "det_atan2_4"}, -pi, pi},
        {{"det_normalize2", "det_normalize3", "det_normalize4"}, -1.01f, 1.01f},
        {{"det_reflect3"}, -7.0f, 7.0f},
        {{"det_reflect4"}, -9.0f, 9.0f},
    };
    const Contract contract = determinism_contract();
    for (const Case& c : cases) {
        for (const char* name : c.names) {
            // Reads the first output only, which is enough as long as an entry declares exactly
            // one, as the first test requires.
            const RangeContract& out = entry_named(contract, name).outputs[0];
            // A declared range of [-2, 2] covers a claim of [-1.1, 1.1], while [-1, 1] would be
            // too narrow and fail on both sides.
            EXPECT_LE(out.min, c.lo) << name;
            EXPECT_GE(out.max, c.hi) << name;
        }
    }
}

}  // namespace
}  // namespace qv::shader_check::contract
