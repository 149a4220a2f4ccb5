// The determinism helpers as the verifier answers them without running
// them: the barrier and the kernels by body shape, the named helpers'
// results, and call summaries in a source that holds the library.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <stdexcept>
#include <cstdint>
#include <limits>
#include <string>

#include "run_support.hpp"
#include "shader_check/verify/bit_trick_kernels.hpp"
#include "shader_check/verify/determinism_library.hpp"
#include "shader_check/verify/determinism_summary.hpp"

namespace qv::shader_check::verify::ir::determinism_summary_test {
namespace {

using namespace run_support;
using engine::KernelKind;

// The full library text comes first, so a module built from this holds every library helper;
// NoSummaryWithoutTheWholeLibrary shows that a source with just some of them gets no summary. The
// newline keeps the extra code off the library's last line.
std::string library_with(std::string_view extra) { return std::string(engine::determinism_library()) + "\n" + std::string(extra); }

// Flags other than may_neg_zero keep Interval's defaults. Expected results pass false where zero
// is out of reach, as for det_cos over [-1, 1], whose lower bound is 0.1; same_value would
// otherwise be given a flag the result lacks.
Interval range(float lo, float hi, bool may_neg_zero = true) {
    Interval i;
    i.lo = lo;
    i.hi = hi;
    i.may_neg_zero = may_neg_zero;
    return i;
}

Value rng(float lo, float hi, bool may_neg_zero = true) { return Value::of_float(range(lo, hi, may_neg_zero)); }

// A kernel's value at an end of a range, moved outward by the kernel's rise.
float outward(float x, float toward, int ulps) {
    // Each pass moves to the neighbouring float, so the distance is counted in representable
    // values and scales with x. The loop stays put once x equals toward.
    for (int i = 0; i < ulps; ++i) x = std::nextafter(x, toward);
    return x;
}
// The far target just sets the direction: down here, up in rcp_above. For a negative range the
// tests negate and swap the two results instead of calling these with negative values.
float rcp_below(float x) { return outward(x, -1e30f, engine::kReciprocalKernelRiseUlps); }
float rcp_above(float x) { return outward(x, 1e30f, engine::kReciprocalKernelRiseUlps); }

// The bounds are finite and just the NaN flag is raised, so a refusal of this value comes from the
// flag and not from the range.
Value maybe_nan(float lo, float hi) {
    Interval i = range(lo, hi);
    i.may_nan = true;
    return Value::of_float(i);
}

TEST(BitcastBarrier, TheOrMustReachTheLibraryZero) {
    struct Case {
        const char* source;
        bool barrier;
    };
    // The accepted forms differ in operand order, in a let between load and use, and in a vec3
    // splat of the zero. Each refused form changes one thing: the variable's name, xor for or, a
    // second or, a call around the result, an unused parameter, or an early return.
    const Case cases[] = {
        {"var<private> det_zu: u32 = 0u;\nfn b(x: f32) -> f32 { return bitcast<f32>(bitcast<u32>(x) | det_zu); }", true},
        {"var<private> det_zw: u32 = 0u;\nfn b(x: f32) -> f32 { return bitcast<f32>(bitcast<u32>(x) | det_zw); }", false},
        {"var<private> det_zu: u32 = 0u;\nfn b(x: f32) -> f32 { let z = det_zu; return bitcast<f32>(bitcast<u32>(x) | z); }",
         true},
        {"var<private> det_zu: u32 = 0u;\nfn b(x: f32) -> f32 { return bitcast<f32>(det_zu | bitcast<u32>(x)); }", true},
        {"var<private> det_zu: u32 = 0u;\nfn b(v: vec3<f32>) -> vec3<f32> { return bitcast<vec3<f32>>(bitcast<vec3<u32>>(v) | vec3<u32>(det_zu)); }",
         true},
        // The plain bit round trip is a barrier too.
        {"fn b(x: f32) -> f32 { return bitcast<f32>(bitcast<u32>(x)); }", true},
        {"var<private> det_zu: u32 = 0u;\nfn b(x: f32) -> f32 { return bitcast<f32>(bitcast<u32>(x) ^ det_zu); }", false},
        {"var<private> det_zu: u32 = 0u;\nfn b(x: f32) -> f32 { return bitcast<f32>((bitcast<u32>(x) | det_zu) | det_zu); }",
         false},
        {"var<private> det_zu: u32 = 0u;\nfn b(x: f32) -> f32 { return abs(bitcast<f32>(bitcast<u32>(x) | det_zu)); }", false},
        {"var<private> det_zu: u32 = 0u;\nfn b(x: f32, y: f32) -> f32 { return bitcast<f32>(bitcast<u32>(x) | det_zu); }",
         false},
        {"var<private> det_zu: u32 = 0u;\nfn b(x: f32) -> f32 { if (x > 0.0) { return x; } return bitcast<f32>(bitcast<u32>(x) | det_zu); }",
         false},
    };
    for (const Case& c : cases) {
        Runner r(c.source);
        // The check gets the module as well as the body, because the name of the global that is
        // or-ed in lives in the module.
        EXPECT_EQ(engine::is_bitcast_barrier(r.module(), r.body("b")), c.barrier) << c.source;
    }
}

TEST(KernelKind, TheLibraryKernelsAreRecognisedByTheirBodies) {
    Runner r{std::string(engine::determinism_library())};
    struct Case {
        const char* name;
        KernelKind kind;
    };
    // Being in the library is not enough to be a kernel. det_div, det_sqrt and the vector helpers
    // are None here, and the fixture below sends such helpers to library_helper_by_name instead.
    const Case cases[] = {
        {"det_rcp", KernelKind::Reciprocal}, {"det_inverse_sqrt", KernelKind::InverseSqrt},
        {"det_dot2", KernelKind::Dot},       {"det_dot3", KernelKind::Dot},
        {"det_dot4", KernelKind::Dot},       {"det_barrier", KernelKind::None},
        {"det_div", KernelKind::None},       {"det_sqrt", KernelKind::None},
        {"det_rcp3", KernelKind::None},      {"det_normalize3", KernelKind::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::deterministic_kernel_kind(r.module(), r.body(c.name)), c.kind) << c.name;
}

TEST(KernelKind, TheBodyDecidesNotTheName) {
    // The library's reciprocal body under another name.
    const std::string library(engine::determinism_library());
    // The search is for the exact signature text, so a change to the library's spelling of it
    // stops the test at the assertion below, before npos can reach substr.
    const std::size_t at = library.find("fn det_rcp(x: f32) -> f32 {");
    ASSERT_NE(at, std::string::npos);
    // The body ends at the first closing brace that stands alone on a line. The 3 takes in that
    // newline, brace and newline: with at = 100 and the match at 400, the length is 400 + 3 - 100
    // = 303.
    const std::string body = library.substr(at, library.find("\n}\n", at) + 3 - at);
    std::string renamed = body;
    // "fn " fills positions 0 to 2, so the seven characters of det_rcp start at 3. The parameter
    // list and the body are left as they were.
    renamed.replace(3, 7, "my_reciprocal");
    // The copied body needs its helper, so the module defines det_barrier and the det_zu it reads.
    // Nothing else of the library is present, which shows that a kernel is recognised without the
    // rest.
    Runner renamed_runner("var<private> det_zu: u32 = 0u;\nfn det_barrier(x: f32) -> f32 { return bitcast<f32>(bitcast<u32>(x) | det_zu); }\n" +
                          renamed);
    EXPECT_EQ(engine::deterministic_kernel_kind(renamed_runner.module(), renamed_runner.body("my_reciprocal")),
              KernelKind::Reciprocal);
    // The same body whose steps call a helper that is no barrier.
    Runner not_barrier("fn det_barrier(x: f32) -> f32 { return x + 0.0; }\n" + renamed);
    // The kernel text is identical to the one accepted above. The answer changes because
    // det_barrier now returns x + 0.0, so the recogniser must look at what the called helper does
    // and not at its name.
    EXPECT_EQ(engine::deterministic_kernel_kind(not_barrier.module(), not_barrier.body("my_reciprocal")),
              KernelKind::None);
    // The reverse case: the library's name on a plain division earns no kernel kind.
    Runner plain("fn det_rcp(x: f32) -> f32 { return 1.0 / x; }");
    EXPECT_EQ(engine::deterministic_kernel_kind(plain.module(), plain.body("det_rcp")), KernelKind::None);
}

// Asks for summaries of library helpers by name. The tests share one Runner over the bare library;
// summary() leaves out the contract box for helpers that are no kernel, while applied() takes the
// evaluator's own path for every helper.
class LibrarySummary : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the library is loaded a single time. The suite
    // owns the pointer, and TearDownTestSuite frees and clears it after the last test.
    static void SetUpTestSuite() { runner_ = new Runner(std::string(engine::determinism_library())); }
    static void TearDownTestSuite() {
        delete runner_;
        runner_ = nullptr;
    }
    // The rule itself: for a helper the evaluator also asks that the
    // arguments lie in the helper's contract box (see InItsBox below).
    static std::optional<Value> summary(const std::string& name, std::vector<Value> arguments) {
        // One empty entry per argument: no lower bound on any argument's magnitude is known, so a
        // result has to follow from the ranges alone.
        std::vector<std::optional<float>> min_abs(arguments.size());
        const auto& evaluator = runner_->evaluator();
        const std::uint32_t index = runner_->function(name).index;
        const shader_check::wgsl::Function& callee = evaluator.module->functions.at(index);
        // Kernels are told by their bodies and have no answer by name here, so they go on to the
        // evaluator. Other helpers are asked straight from the name rule, which skips the box
        // check.
        if (ir::engine::deterministic_kernel_kind(*evaluator.module, callee) == ir::engine::KernelKind::None)
            return ir::engine::library_helper_by_name(callee, arguments, min_abs);
        return evaluator.summarize_determinism_value(index, arguments, min_abs);
    }
    static std::optional<Value> applied(const std::string& name, std::vector<Value> arguments) {
        std::vector<std::optional<float>> min_abs(arguments.size());
        return runner_->evaluator().summarize_determinism_value(runner_->function(name).index, arguments, min_abs);
    }
    static Runner* runner_;
};
Runner* LibrarySummary::runner_ = nullptr;

TEST_F(LibrarySummary, TrigonometricRows) {
    // The constants are given as bits so that same_value can compare exact floats. half_pi_margin
    // is about 1.5808 and pi_margin about 3.1516, each 0.01 above pi/2 and pi; the last two are
    // 0.1 and 1.1.
    const float pi = std::bit_cast<float>(0x40490FDBu);
    const float half_pi_margin = std::bit_cast<float>(0x3FCA5789u);
    const float pi_margin = std::bit_cast<float>(0x4049B3B2u);
    const float tenth = std::bit_cast<float>(0x3DCCCCCDu);
    const float one_tenth_more = std::bit_cast<float>(0x3F8CCCCDu);
    struct Case {
        const char* name;
        std::vector<Value> arguments;
        std::optional<Value> expected;
    };
    // The cosine stays positive over [-1, 1] but not over [-2, 2], since 2 is past pi/2. For
    // det_atan2 a positive second argument gives the half-pi range, a positive first one gives [0,
    // pi_margin], and a missing argument gives nothing. One lane reaching -1.5 is enough to refuse
    // the whole det_tan2 vector.
    const Case cases[] = {
        {"det_cos", {rng(-1, 1)}, rng(tenth, one_tenth_more, false)},
        {"det_cos", {rng(-2, 2)}, rng(-one_tenth_more, one_tenth_more)},
        {"det_cos", {maybe_nan(-1, 1)}, std::nullopt},
        {"det_sin", {rng(-100, 100)}, rng(-one_tenth_more, one_tenth_more)},
        {"det_atan2", {rng(-7, 9), rng(0.5f, 5)}, rng(-half_pi_margin, half_pi_margin)},
        {"det_atan2", {rng(0.5f, 3), rng(-1, 5)}, rng(0, pi_margin)},
        {"det_atan2", {rng(-3, 3), rng(-5, -1)}, rng(-pi, pi)},
        // Both arguments may be below the normals: the library's divisor may
        // be subnormal, so the body runs.
        {"det_atan2", {rng(-3, 3), rng(-1, 5)}, std::nullopt},
        {"det_atan2", {rng(-3, 3)}, std::nullopt},
        {"det_tan2", {Value::splat(rng(-1.4f, 1.4f), 2)}, Value::splat(rng(-16, 16), 2)},
        {"det_tan2", {Value::of_composite({rng(-1, 1), rng(-1.5f, 0)})}, std::nullopt},
        {"det_acos", {rng(-1, 1)}, rng(0, pi)},
        {"det_acos", {rng(-1, 1.5f)}, std::nullopt},
        {"det_asin3", {Value::splat(rng(-1, 1), 3)}, Value::splat(rng(-half_pi_margin, half_pi_margin), 3)},
    };
    for (const Case& c : cases) {
        const auto got = summary(c.name, c.arguments);
        // Presence is compared first and ends the test on a mismatch, so the expected value is
        // dereferenced below just when it exists.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name << " " << c.arguments.front().render();
        if (got) {
            EXPECT_TRUE(same_value(*got, *c.expected)) << c.name;
        }
    }
}

// The evaluator applies an approximation's summary inside its contract box
// only (det_sin's is [-10, 10]); plain arithmetic holds anywhere.
TEST_F(LibrarySummary, ApproximationsAreSummarisedInTheirBoxOnly) {
    EXPECT_TRUE(applied("det_sin", {rng(-10, 10)}));
    EXPECT_FALSE(applied("det_sin", {rng(0, 1e8f)}));
    // The same range that applied() refused one line earlier gets a result here, so the refusal
    // comes from the box and not from the rule for the sine.
    EXPECT_TRUE(summary("det_sin", {rng(0, 1e8f)}));
    EXPECT_TRUE(applied("det_barrier", {rng(-1e30f, 1e30f)}));
}

TEST_F(LibrarySummary, SmoothstepNeedsSeparatedEdges) {
    // Edges [0, 1] and [1, 2] can both be 1, which would make the width that smoothstep divides by
    // zero. Starting the second edge at 1.5 leaves a width of at least 0.5.
    EXPECT_FALSE(summary("det_smoothstep", {rng(0, 1), rng(1, 2), rng(-5, 5)}));
    const auto separated = summary("det_smoothstep", {rng(0, 1), rng(1.5f, 2), rng(-5, 5)});
    ASSERT_TRUE(separated);
    EXPECT_TRUE(same_value(*separated, rng(0, 1)));
    EXPECT_FALSE(summary("det_smoothstep", {rng(0, 1), rng(1.5f, 2)}));
    EXPECT_FALSE(summary("det_smoothstep", {rng(0, 1), rng(1.5f, 2), maybe_nan(-5, 5)}));
}

TEST_F(LibrarySummary, BarriersHandTheirArgumentThrough) {
    // Each lane differs in range or flags: one may be NaN and one cannot be negative zero. A
    // barrier that dropped a flag or mixed up lanes would fail same_value.
    const Value v = Value::of_composite({maybe_nan(-3, 2), rng(4, 5), rng(-1, -1, false)});
    const auto got = summary("det_barrier3", {v});
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_value(*got, v));
    // A helper in no row gets nothing.
    EXPECT_FALSE(summary("det_seed", {rng(0, 1)}));
}

TEST(CallSummary, BarrierRelationAndDivisionArguments) {
    Runner r(library_with("fn use_it(v: vec3<f32>, s: f32) -> f32 { let q = det_barrier3(v); let t = det_barrier(s); "
                          "return q.x + t; }"));
    const FunctionRef caller = r.function("use_it");
    Frame frame;
    const shader_check::wgsl::ExpressionHandle first = 0, second = 1;
    // The relation is planted by hand on handle 0 and the caller is never run, so it can reach the
    // result just through the argument handle. Handle 1 is left without one for the scalar call
    // further down.
    frame.expr_relations.insert_or_assign(first, relation::SquaredNorm{Place{Root{RootKind::Argument, 0}, {}}});
    const Value v = Value::splat(rng(-1, 1), 3);
    const std::optional<float> none;
    const std::vector<std::optional<float>> min_abs{none};
    const std::vector<shader_check::wgsl::ExpressionHandle> args_first{first}, args_second{second};

    // The result pairs a value with an optional relation. The value comes from the argument span
    // and the relation from the handle, so a caller has to pass both in the same order.
    auto barrier3 = r.evaluator().summarize_call(caller, frame, r.function("det_barrier3").index, args_first,
                                                 std::span(&v, 1), min_abs);
    ASSERT_TRUE(barrier3);
    EXPECT_TRUE(same_value(barrier3->first, v));
    ASSERT_TRUE(barrier3->second);
    EXPECT_EQ(*barrier3->second, Relation(relation::SquaredNorm{Place{Root{RootKind::Argument, 0}, {}}}));

    const Value s = rng(2, 3);
    auto barrier = r.evaluator().summarize_call(caller, frame, r.function("det_barrier").index, args_second,
                                                std::span(&s, 1), min_abs);
    ASSERT_TRUE(barrier);
    EXPECT_TRUE(same_value(barrier->first, s));
    // This call used handle 1, for which the frame holds no relation, so the value comes back
    // alone.
    EXPECT_FALSE(barrier->second);

    // A division with one argument is run.
    EXPECT_FALSE(r.evaluator().summarize_call(caller, frame, r.function("det_div").index, args_second,
                                              std::span(&s, 1), min_abs));
}

TEST(CallSummary, NoSummaryWithoutTheWholeLibrary) {
    // det_barrier has the body that the first barrier case accepts, and det_cos has the library's
    // name, yet neither call is summarised while the other helpers are absent.
    Runner r("var<private> det_zu: u32 = 0u;\nfn det_barrier(x: f32) -> f32 { return bitcast<f32>(bitcast<u32>(x) | det_zu); }\n"
             "fn det_cos(x: f32) -> f32 { return cos(det_barrier(x)); }\nfn f(x: f32) -> f32 { return det_cos(x); }");
    Frame frame;
    const Value x = rng(-1, 1);
    const std::vector<std::optional<float>> min_abs{std::nullopt};
    const std::vector<shader_check::wgsl::ExpressionHandle> args{0};
    EXPECT_FALSE(r.evaluator().summarize_call(r.function("f"), frame, r.function("det_cos").index, args,
                                              std::span(&x, 1), min_abs));
    EXPECT_FALSE(r.evaluator().summarize_call(r.function("f"), frame, r.function("det_barrier").index, args,
                                              std::span(&x, 1), min_abs));
}

TEST(CallSummary, RunsOfLibraryHelpersReturnTheSummary) {
    Runner r(library_with("fn caller(x: f32) -> f32 { return det_cos(x); }"));
    EXPECT_TRUE(same_value(r.returned("det_cos", {rng(-1, 1)}),
                           rng(std::bit_cast<float>(0x3DCCCCCDu), std::bit_cast<float>(0x3F8CCCCDu), false)));
    // det_cos is now reached through a call in another function. Getting the same exact bounds as
    // the direct run shows that both routes use the summary row.
    const Value through_call = r.returned("caller", {rng(-1, 1)});
    EXPECT_TRUE(same_value(through_call, rng(std::bit_cast<float>(0x3DCCCCCDu), std::bit_cast<float>(0x3F8CCCCDu), false)))
        << through_call.render();
}

TEST(KernelIntervals, ReciprocalAtTheEndsOfTheRange) {
    // The reciprocals of 4 and 2 are 0.25 and 0.5. Each expected end starts one float below its
    // value and then moves outward by the kernel's rise, the low end down and the high end up.
    const float below_quarter = std::nextafter(0.25f, 0.0f), below_half = std::nextafter(0.5f, 0.0f);
    const float low = rcp_below(below_quarter), high = rcp_above(below_half);
    struct Case {
        float lo, hi;
        std::optional<float> min_abs;
        std::optional<Interval> expected;
    };
    // The negative range gives the positive result negated with its ends swapped. [-1, 1] holds
    // zero and has no magnitude bound, so nothing can be said. The last row contradicts itself as
    // well: a value in [0, 0] cannot have magnitude 1.
    const Case cases[] = {
        {2, 4, std::nullopt, range(low, high, false)},
        {-4, -2, std::nullopt, range(-high, -low, false)},
        {-1, 1, std::nullopt, std::nullopt},
        {2, 4, 8.0f, std::nullopt},   // a fact the range contradicts
        {0, 0, 1.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = engine::deterministic_rcp_interval(rng(c.lo, c.hi), c.min_abs);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.lo << " " << c.hi;
        if (got) {
            EXPECT_TRUE(same_value(Value::of_float(*got), Value::of_float(*c.expected))) << c.lo << " " << c.hi;
        }
    }
    // A magnitude of at least 0.5 cuts [-1, 1] into [-1, -0.5] and [0.5, 1]. Their reciprocals lie
    // in [-2, -1] and [1, 2], and one interval over both runs from -2 to 2, taking in zero.
    const auto split = engine::deterministic_rcp_interval(rng(-1, 1), 0.5f);
    ASSERT_TRUE(split);
    EXPECT_NEAR(split->lo, -2.0f, 1e-6f);
    EXPECT_NEAR(split->hi, 2.0f, 1e-6f);
    EXPECT_TRUE(split->may_neg_zero);
    EXPECT_FALSE(engine::deterministic_rcp_interval(maybe_nan(2, 4), std::nullopt));
}

TEST(KernelIntervals, InverseSqrtClampsAtTheSmallestNormal) {
    const auto got = engine::deterministic_inverse_sqrt_interval(rng(0, 4));
    ASSERT_TRUE(got);
    // The lower end comes from the largest input: 1/sqrt(4) = 0.5, one float down, then down again
    // by this kernel's rise.
    EXPECT_EQ(got->lo, outward(std::nextafter(0.5f, 0.0f), 0.0f, engine::kInverseSqrtKernelRiseUlps));
    // The zero end is treated as the smallest normal, 2^-126, whose inverse square root is 2^63,
    // about 9.22e18. Without that clamp the bound would be infinite.
    EXPECT_GT(got->hi, 9.0e18f);
    EXPECT_LT(got->hi, 9.5e18f);
    EXPECT_FALSE(got->may_neg_zero || got->has_non_finite_flag());
    Interval infinite = range(1, 4);
    infinite.may_pos_inf = true;
    EXPECT_FALSE(engine::deterministic_inverse_sqrt_interval(Value::of_float(infinite)));
}

// The argument expressions of the first call statement of a function.
std::vector<shader_check::wgsl::ExpressionHandle> call_arguments(const shader_check::wgsl::Function& f) {
    // Looks through the first block alone, so a call nested in a branch is not found. A function
    // without a call throws, which fails the test instead of handing on an empty argument list.
    for (const shader_check::wgsl::Statement& s : f.blocks.front())
        if (s.kind == shader_check::wgsl::StatementKind::Call) return s.arguments;
    throw std::runtime_error("no call");
}

TEST(CallSummary, AReciprocalKernelUnderAnyNameOutsideTheLibrary) {
    Runner r(renamed_library_function("det_rcp", "reciprocal") + "\nfn f(x: f32) -> f32 { return reciprocal(x); }");
    // The handles are taken from f's own call, so they name real expressions of the caller passed
    // to summarize_call.
    const std::vector<shader_check::wgsl::ExpressionHandle> args = call_arguments(r.body("f"));
    const std::vector<std::optional<float>> min_abs{std::nullopt};
    Frame frame;
    const Value positive = rng(2, 4);
    const auto got = r.evaluator().summarize_call(r.function("f"), frame, r.function("reciprocal").index, args,
                                                  std::span(&positive, 1), min_abs);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->first.as_float()->lo, 0.25f, 1e-7f);
    EXPECT_NEAR(got->first.as_float()->hi, 0.5f, 1e-7f);
    EXPECT_FALSE(got->second);
    const Value around_zero = rng(-1, 1);
    // The kernel is still recognised, but [-1, 1] holds zero and no bound excludes it, so the call
    // gets no summary.
    EXPECT_FALSE(r.evaluator().summarize_call(r.function("f"), frame, r.function("reciprocal").index, args,
                                              std::span(&around_zero, 1), min_abs));
}

TEST(CallSummary, ADotKernelOfOneVectorWithItselfIsItsSquaredNorm) {
    Runner r(renamed_library_function("det_dot3", "dot_of") +
             "\nfn same(v: vec3<f32>) -> f32 { let q = v; return dot_of(q, q); }"
             "\nfn different(v: vec3<f32>, w: vec3<f32>) -> f32 { return dot_of(v, w); }");
    const std::vector<std::optional<float>> min_abs{std::nullopt, std::nullopt};
    // Both vectors have equal ranges, so the two calls below differ just in which expressions they
    // pass.
    const std::vector<Value> vectors{Value::of_composite({rng(1, 2), rng(-3, 1), rng(0, 0)}),
                                     Value::of_composite({rng(1, 2), rng(-3, 1), rng(0, 0)})};
    Frame frame;
    const auto same_args = call_arguments(r.body("same"));
    ASSERT_EQ(same_args.size(), 2u);
    const auto got = r.evaluator().summarize_call(r.function("same"), frame, r.function("dot_of").index, same_args,
                                                  vectors, min_abs);
    ASSERT_TRUE(got);
    // As squares the lanes give [1, 4], [0, 9] and [0, 0], which add up to [1, 13]. Multiplied as
    // unrelated ranges, the second lane would be [-3, 9] and the lower end -2.
    EXPECT_EQ(got->first.as_float()->lo, 1.0f);
    EXPECT_EQ(got->first.as_float()->hi, 13.0f);
    ASSERT_TRUE(got->second);
    const auto* norm = std::get_if<relation::SquaredNorm>(&*got->second);
    ASSERT_TRUE(norm);
    // The norm is recorded for argument 0 and not for the local q, so the copy made by let has
    // been traced back to its source.
    EXPECT_EQ(norm->place, (Place{Root{RootKind::Argument, 0}, {}}));
    // v and w have the same ranges but are different arguments. Equal ranges do not make equal
    // vectors, so no squared norm may be claimed.
    EXPECT_FALSE(r.evaluator().summarize_call(r.function("different"), frame, r.function("dot_of").index,
                                              call_arguments(r.body("different")), vectors, min_abs));
}

TEST_F(LibrarySummary, KernelsAreAnsweredByTheirRanges) {
    const auto rcp = summary("det_rcp", {rng(2, 4)});
    ASSERT_TRUE(rcp);
    EXPECT_TRUE(same_value(*rcp, rng(rcp_below(std::nextafter(0.25f, 0.0f)), rcp_above(std::nextafter(0.5f, 0.0f)), false)));
    EXPECT_FALSE(summary("det_rcp", {rng(-1, 1)}));
    // Each lane is [1, 2] times [-1, 3], which is [-2, 6]; the two lanes add up to [-4, 12].
    const auto dot = summary("det_dot2", {Value::splat(rng(1, 2), 2), Value::splat(rng(-1, 3), 2)});
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->as_float()->lo, -4.0f);
    EXPECT_EQ(dot->as_float()->hi, 12.0f);
}

TEST_F(LibrarySummary, ArithmeticRows) {
    struct Case {
        const char* name;
        std::vector<Value> arguments;
        std::optional<std::pair<float, float>> expected;  // the Float result's bounds
    };
    // det_fma: [1, 2] times [-3, 4] is [-6, 8], plus 10 gives [4, 18]. det_sqrt counts the
    // negative part as 0. det_length3 peaks at sqrt(9 + 16) = 5, and det_distance2 at sqrt(18),
    // with 0 as lower end even for these fixed points. A scalar where a vector belongs gets
    // nothing.
    const Case cases[] = {
        {"det_fma", {rng(1, 2), rng(-3, 4), rng(10, 10)}, std::pair{4.0f, 18.0f}},
        {"det_fma", {rng(1, 2), rng(-3, 4)}, std::nullopt},
        {"det_sqrt", {rng(-4, 16)}, std::pair{0.0f, 4.0f}},
        {"det_sqrt", {maybe_nan(0, 16)}, std::nullopt},
        {"det_length3", {Value::of_composite({rng(0, 3), rng(-4, 0), rng(0, 0)})}, std::pair{0.0f, 5.0f}},
        {"det_length3", {rng(0, 3)}, std::nullopt},
        {"det_distance2", {Value::splat(rng(3, 3), 2), Value::splat(rng(0, 0), 2)}, std::pair{0.0f, 4.2426410f}},
        {"det_mul3", {rng(1, 2), rng(2, 3), rng(-1, 1)}, std::pair{-6.0f, 6.0f}},
    };
    for (const Case& c : cases) {
        const auto got = summary(c.name, c.arguments);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        ASSERT_TRUE(got->as_float()) << got->render();
        EXPECT_NEAR(got->as_float()->lo, c.expected->first, 1e-5f) << c.name;
        EXPECT_NEAR(got->as_float()->hi, c.expected->second, 1e-5f) << c.name;
        EXPECT_FALSE(got->as_float()->has_non_finite_flag()) << c.name;
    }
    // The x axis crossed with the y axis is the z axis. The two zero lanes may be negative zero,
    // while the last lane is exactly 1 and may not.
    const auto cross = summary("det_cross3", {Value::of_composite({rng(1, 1), rng(0, 0), rng(0, 0)}),
                                              Value::of_composite({rng(0, 0), rng(1, 1), rng(0, 0)})});
    ASSERT_TRUE(cross);
    EXPECT_TRUE(same_value(*cross, Value::of_composite({rng(0, 0), rng(0, 0), rng(1, 1, false)}))) << cross->render();
}

// The library's 2^x is accurate only while x - round(x) is small, which
// its clamp of the exponent to -126..127 ends: its exponentials are not
// summarised for arguments past the clamp.
TEST_F(LibrarySummary, ExponentialsOnlyWhereTheExponentFieldHoldsThem) {
    struct Case {
        const char* name;
        std::vector<Value> arguments;
        bool summarised;
    };
    // e^x is 2^(1.4427x): 88 gives about 126.96, just inside the clamp, while 100 gives about 144.
    // For det_pow the exponent is y * log2(x): 100 squared needs about 13.3, but 100 to the 100th
    // about 664. One lane past the clamp refuses the whole vector.
    const Case cases[] = {
        {"det_exp", {rng(-10, 10)}, true},
        {"det_exp", {rng(-87, 88)}, true},
        {"det_exp", {rng(-8.6e9f, 0)}, false},
        {"det_exp", {rng(0, 100)}, false},
        {"det_exp3", {Value::splat(rng(-10, 10), 3)}, true},
        {"det_exp3", {Value::of_composite({rng(-10, 10), rng(-200, 0), rng(0, 1)})}, false},
        {"det_exp2", {rng(-126, 127)}, true},
        {"det_exp2", {rng(-200, 0)}, false},
        {"det_exp2", {maybe_nan(0, 1)}, false},
        {"det_pow", {rng(0.01f, 100), rng(-2, 2)}, true},
        {"det_pow", {rng(0.01f, 100), rng(-100, 100)}, false},
        {"det_pow", {rng(1e-20f, 100), rng(1, 1)}, true},
        // log2 of the smallest normal is at the edge of the exponent field.
        {"det_pow", {rng(0, 100), rng(1, 1)}, false},
        {"det_pow", {rng(0, 100), rng(-1, 1)}, false},
        {"det_pow3", {Value::splat(rng(0.5f, 2), 3), rng(-3, 3)}, true},
    };
    for (const Case& c : cases) {
        const auto got = summary(c.name, c.arguments);
        EXPECT_EQ(got.has_value(), c.summarised) << c.name << " " << c.arguments.front().render();
    }
}

// The library's lerp rounded step by step, as a GPU runs it.
float rounded_lerp(float a, float b, float t) {
    // Volatile stores make each step round to float on its own. A fused multiply-add would round
    // the product and the sum together and could give another sample than the stepwise lerp.
    volatile float d = b - a;
    volatile float p = d * t;
    volatile float r = a + p;
    return r;
}

TEST_F(LibrarySummary, LerpsHoldTheRoundedLibraryResult) {
    struct Case {
        const char* name;
        std::vector<Value> arguments;
        float lo, hi;      // the expected bounds, within 1e-5
        float a, b, t;     // a point of the boxes whose rounded lerp must be inside
    };
    const Value unit3 = Value::splat(rng(0, 1), 3);
    // The second row is 2 + 4 * 0.25 = 3 up to 2 + 4 * 0.5 = 4. In the det_mix3 row the middle of
    // [0, 1] and [2, 4] runs from 1 to 2.5, and its sample, 1 towards 4 by half, lands right on
    // the upper end.
    const Case cases[] = {
        // Bounded as one lerp, not as [0, 1] + [-1, 1] * [0, 1].
        {"det_mix", {rng(0, 1), rng(0, 1), rng(0, 1)}, 0.0f, 1.0f, 0.3f, 0.9f, 0.7f},
        {"det_mix", {rng(2, 2), rng(6, 6), rng(0.25f, 0.5f)}, 3.0f, 4.0f, 2.0f, 6.0f, 0.375f},
        // Cancellation: the roundings are far larger than the exact value.
        {"det_mix", {rng(1, 1), rng(-1e8f, -1e8f), rng(1e-8f, 1e-8f)}, -1e-6f, 1e-6f, 1.0f, -1e8f, 1e-8f},
        {"det_mix3", {unit3, Value::splat(rng(2, 4), 3), rng(0.5f, 0.5f)}, 1.0f, 2.5f, 1.0f, 4.0f, 0.5f},
        {"det_mix4v", {Value::splat(rng(-1, 0), 4), Value::splat(rng(0, 1), 4), Value::splat(rng(0, 1), 4)},
         -1.0f, 1.0f, -0.5f, 0.75f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = summary(c.name, c.arguments);
        ASSERT_TRUE(got);
        // Scalar and vector results are flattened into one list so that the same checks serve
        // both. An empty list would let the loop pass without checking anything, hence the
        // assertion after it.
        std::vector<Interval> lanes;
        if (got->as_float()) lanes.push_back(*got->as_float());
        if (got->as_composite())
            for (const Value& v : got->as_composite()->lanes) lanes.push_back(*v.as_float());
        ASSERT_FALSE(lanes.empty()) << got->render();
        const float sample = rounded_lerp(c.a, c.b, c.t);
        for (const Interval& lane : lanes) {
            EXPECT_NEAR(lane.lo, c.lo, 1e-5f);
            EXPECT_NEAR(lane.hi, c.hi, 1e-5f);
            EXPECT_FALSE(lane.has_non_finite_flag());
            // The bounds above may be off by 1e-5, but containment has no tolerance: the interval
            // must hold the rounded result itself.
            EXPECT_TRUE(lane.lo <= sample && sample <= lane.hi) << sample << " outside " << got->render();
        }
    }
    // Not a lerp the library can bound: the body is run.
    EXPECT_FALSE(summary("det_mix", {maybe_nan(0, 1), rng(0, 1), rng(0, 1)}));
    EXPECT_FALSE(summary("det_mix", {rng(0, 1), rng(0, 1)}));
    // Here b - a can reach 6e38, past the largest float of about 3.4e38, so the difference may
    // overflow. The next line refuses a three-lane t with two-lane ends.
    EXPECT_FALSE(summary("det_mix", {rng(-3e38f, 0), rng(0, 3e38f), rng(0, 1)}));
    EXPECT_FALSE(summary("det_mix2v", {Value::splat(rng(0, 1), 2), Value::splat(rng(0, 1), 2), Value::splat(rng(0, 1), 3)}));
}

TEST(CallSummary, DivisionsFallThroughToTheLibraryRule) {
    Runner r(library_with("fn f(a: vec3<f32>, b: vec3<f32>, x: f32, y: f32) -> f32 { let q = det_div3(a, b); "
                          "let s = det_div(x, y); return q.x + s; }"));
    const shader_check::wgsl::Function& f = r.body("f");
    // Argument lists are kept in statement order, so calls[0] belongs to det_div3 and calls[1] to
    // det_div. The size check below must come before either is indexed.
    std::vector<std::vector<shader_check::wgsl::ExpressionHandle>> calls;
    for (const shader_check::wgsl::Statement& st : f.blocks.front())
        if (st.kind == shader_check::wgsl::StatementKind::Call) calls.push_back(st.arguments);
    ASSERT_EQ(calls.size(), 2u);
    Frame frame;
    const std::vector<Value> vectors{Value::splat(rng(1, 2), 3), Value::splat(rng(2, 4), 3)};
    // Entries line up with the arguments. The 2 says that the divisor's magnitude is at least 2,
    // which agrees with its range [2, 4]; nothing is known of the numerator.
    const std::vector<std::optional<float>> with_bound{std::nullopt, 2.0f}, without{std::nullopt, std::nullopt};
    // Two unrelated vectors: no correlated quotient, so the library's lane
    // rule answers, about [1/4, 1].
    const auto div3 = r.evaluator().summarize_call(r.function("f"), frame, r.function("det_div3").index, calls[0],
                                                   vectors, with_bound);
    ASSERT_TRUE(div3);
    const value::Composite* lanes = div3->first.as_composite();
    ASSERT_TRUE(lanes);
    ASSERT_EQ(lanes->lanes.size(), 3u);
    EXPECT_NEAR(lanes->lanes[0].as_float()->lo, 0.25f, 1e-6f);
    EXPECT_NEAR(lanes->lanes[0].as_float()->hi, 1.0f, 1e-6f);
    // The divisor [-1, 1] holds zero and comes without a magnitude bound, so the quotient has no
    // finite range and no summary is given.
    const std::vector<Value> scalars{rng(1, 2), rng(-1, 1)};
    EXPECT_FALSE(r.evaluator().summarize_call(r.function("f"), frame, r.function("det_div").index, calls[1], scalars,
                                              without));
    // Trimming both spans to their first entry makes a division without a divisor, which must be
    // refused even though the bounds list still has two entries.
    EXPECT_FALSE(r.evaluator().summarize_call(r.function("f"), frame, r.function("det_div").index,
                                              std::span(calls[1]).first(1), std::span(scalars).first(1), without));
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::determinism_summary_test
