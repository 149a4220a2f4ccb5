// The names a function's result is matched by, the plain-decimal bounds of
// the findings, and which returned values are held against which ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader_check/contract/parser.hpp"
#include "shader_check/verify/output_checks.hpp"
#include "shader_check/verify/verify_source.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::shader_check::verify {
namespace {

using domain::Interval;
using ir::value::Value;

// The same declaration is looked up with and without the entry point flag, because frag gives
// "location2" when run as a stage and "return" when called. A structure result gives its member
// names in declaration order and not their locations, and a function without a result gives an
// empty list.
TEST(OutputChecks, ResultOutputNames) {
    const char* source = R"(
struct Two { @location(0) a: vec4<f32>, @location(1) b: f32, }
fn nothing() {}
fn plain(x: f32) -> f32 { return x; }
@fragment fn frag() -> @location(2) vec4<f32> { return vec4<f32>(0.0); }
@vertex fn vert() -> @builtin(position) vec4<f32> { return vec4<f32>(0.0); }
@fragment fn both() -> Two { return Two(vec4<f32>(0.0), 0.0); }
)";
    const shader_check::wgsl::Module module = shader_check::wgsl::lower_module(shader_check::wgsl::parse(source).value()).value();
    struct Case {
        const char* function;
        bool entry_point;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"nothing", false, {}},
        {"plain", false, {"return"}},
        {"frag", true, {"location2"}},
        {"frag", false, {"return"}},  // called as a plain function
        {"vert", true, {"builtin:Position"}},
        {"both", true, {"a", "b"}},
    };
    for (const Case& c : cases) {
        const shader_check::wgsl::Function* f = nullptr;
        for (const shader_check::wgsl::Function& candidate : module.functions)
            if (candidate.name == c.function) f = &candidate;
        // A function name in the table that the module lacks leaves the pointer null, so this
        // fatal assertion has to come before the dereference below.
        ASSERT_NE(f, nullptr) << c.function;
        EXPECT_EQ(result_output_names(module, *f, c.entry_point), c.names) << c.function;
    }
}

TEST(OutputChecks, PlainDecimal) {
    // The text has no exponent even at the ends of the float range, and carries just enough digits
    // to read back as the same float. The largest finite float becomes 34028235 followed by 31
    // zeros, and the smallest subnormal, near 1.4e-45, needs only a single 1 in the 45th decimal
    // place.
    const std::pair<float, const char*> cases[] = {
        {1e-6f, "0.000001"}, {65504.0f, "65504"}, {1.5f, "1.5"}, {-2.0f, "-2"}, {0.1f, "0.1"}, {0.0f, "0"},
        {3.4028235e38f, "340282350000000000000000000000000000000"}, {1.4e-45f, "0.000000000000000000000000000000000000000000001"},
    };
    for (const auto& [x, text] : cases) EXPECT_EQ(plain_decimal(x), text);
}

// The argument is pasted as it stands after "outputs =", so it must bring its own brackets and
// quotes. Building the entry through the parser means the ranges under test are read from contract
// text and not filled in by hand.
contract::EntryContract output_entry(const std::string& outputs) {
    const std::string text = "[module]\npath = \"src/shaders/fixture.wgsl\"\nowner = \"verify\"\n"
                             "expiry = \"2027-12-30\"\n\n[[entry]]\nname = \"f\"\nproof_status = \"proven\"\n"
                             "inputs = [\"value:x:0:1\"]\noutputs = " + outputs + "\n";
    return contract::parse_contract(text, 0).value().entries.front();
}

// The interval has its NaN flag clear, which is why the "inside" row below can pass and the NaN
// rows need a value made separately.
Value F(float lo, float hi) { return Value::of_float(Interval::make(lo, hi).value()); }

TEST(OutputChecks, ValuesAgainstRanges) {
    // Both names share the range 0 to 1 and differ only in the nan suffix, so one value can be
    // held against a range with and without that permission.
    const contract::EntryContract entry = output_entry(R"(["return:0:1", "nan_ok:0:1:nan"])");
    Interval maybe_nan = Interval::make(0, 1).value();
    // The bounds stay within the range, so this flag alone decides the two NaN rows.
    maybe_nan.may_nan = true;
    const Value nan_lane = Value::of_float(maybe_nan);
    struct Case {
        const char* label;
        std::string name;
        Value value;
        bool passes;
    };
    // A boolean, a sampler and an opaque value have no float bounds to hold against a range, so
    // they fail instead of being passed over. With a single name, composites are tested lane by
    // lane against that one range: F(0, 1) fits, but F(0, 2) beside it fails the whole value.
    const Case cases[] = {
        {"inside", "return", F(0, 1), true},
        {"may be -0 passes", "return", Value::of_float(Interval::zero()), true},
        {"below", "return", F(-2, 1), false},
        {"may be NaN", "return", nan_lane, false},
        {"may be NaN where allowed", "nan_ok", nan_lane, true},
        {"boolean", "return", Value::of_bool(true, true), false},
        {"sampler", "return", Value::sampler(), false},
        {"opaque", "return", Value::opaque(), false},
        {"vector lanes all inside", "return", Value::splat(F(0, 0.5f), 4), true},
        {"one lane outside", "return", Value::of_composite({F(0, 1), F(0, 2)}), false},
    };
    for (const Case& c : cases) {
        const auto finding = returned_value_findings(c.value, {c.name}, entry);
        EXPECT_EQ(finding.empty(), c.passes) << c.label;
    }
    const auto below = returned_value_findings(F(-2, 1), {"return"}, entry);
    ASSERT_EQ(below.size(), 1u);
    // The expected text calls render() itself, so it would follow a change in the rendering; the
    // literal prefix checked next pins the start of that rendering.
    EXPECT_EQ(below[0], "return value " + F(-2, 1).render() + " is outside [0, 1]");
    EXPECT_EQ(below[0].rfind("return value Float(Interval { lo: -2.0, ", 0), 0u) << below[0];
}

TEST(OutputChecks, CompositesAgainstNames) {
    // The upper bound of "only" is small enough that a default float print would use an exponent,
    // which lets the message check further down see the plain decimal form.
    const contract::EntryContract entry = output_entry(R"(["a:0:1", "b:0:1", "only:0:0.000001"])");
    // Both elements lie wholly above 1, so each must give its own finding and neither can hide
    // behind the other.
    const Value two_out = Value::of_composite({F(2, 3), F(4, 5)});
    // Two names: element by element, in order; the caller keeps one per line.
    const auto both = returned_value_findings(two_out, {"a", "b"}, entry);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].rfind("a value ", 0), 0u);
    EXPECT_EQ(both[1].rfind("b value ", 0), 0u);
    // An empty slot and a name without a range check nothing.
    EXPECT_TRUE(returned_value_findings(two_out, {"", "unknown"}, entry).empty());
    // One name: a one-member structure is tested whole, every lane of it.
    const Value one_member = Value::of_composite({Value::of_composite({F(0, 0), F(0, 0.5f)})});
    // The outer composite is the structure and the inner one its member's two lanes. Lane 0..0
    // fits and lane 0..0.5 passes the bound 0.000001, yet the value gives one finding, not one per
    // lane.
    const auto whole = returned_value_findings(one_member, {"only"}, entry);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_NE(whole[0].find(" is outside [0, 0.000001]"), std::string::npos) << whole[0];
    // Pairs stop at the shorter list.
    EXPECT_EQ(returned_value_findings(Value::of_composite({F(0, 1), F(0, 1), F(9, 9)}), {"a", "b"}, entry).size(), 0u);
}

// The bounds a run starts from: the first "abs_ge" / "norm_ge" of each
// argument's name, by position; other names and kinds give none.
TEST(OutputChecks, ArgumentBoundsFromInvariants) {
    const shader_check::wgsl::Module module =
        shader_check::wgsl::lower_module(shader_check::wgsl::parse("fn f(x: f32, v: vec3<f32>, w: f32) -> f32 { return x; }\n").value()).value();
    // The invariants mix the cases that must be told apart: a kind that gives no starting bound
    // (ge), a name given twice (x), and a name that is no argument of the function (y).
    const std::string text = "[module]\npath = \"src/shaders/fixture.wgsl\"\nowner = \"verify\"\n"
                             "expiry = \"2027-12-30\"\n\n[[entry]]\nname = \"f\"\nproof_status = \"proven\"\n"
                             "inputs = [\"value:x:-1:1\", \"value:v:-1:1\", \"value:w:0:1\"]\n"
                             "outputs = [\"return:-1:1\"]\n"
                             "invariants = [\"ge:w:0.5\", \"abs_ge:x:0.25\", \"abs_ge:x:0.75\", "
                             "\"norm_ge:v:0.5\", \"abs_ge:y:2\"]\n";
    const contract::EntryContract entry = contract::parse_contract(text, 0).value().entries.front();
    const ArgumentBounds bounds = argument_bounds(module.functions.front(), entry);
    // The slots stand for x, v and w. x keeps 0.25 from its first entry and not the stronger 0.75,
    // w stays empty in both lists, and y adds no slot.
    const std::vector<std::optional<float>> abs_expected{0.25f, std::nullopt, std::nullopt};
    const std::vector<std::optional<float>> norm_expected{std::nullopt, 0.5f, std::nullopt};
    EXPECT_EQ(bounds.min_abs, abs_expected);
    EXPECT_EQ(bounds.min_norm, norm_expected);
}

}  // namespace
}  // namespace qv::shader_check::verify
