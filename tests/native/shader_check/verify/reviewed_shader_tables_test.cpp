// The helper tables of the two reviewed shader texts: they answer calls
// only in a source with the reviewed digest and helper signatures, each
// row under its own conditions, and in the terrain program no kernel is
// looked for behind the table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "run_support.hpp"
#include "shader_check/verify/determinism_library.hpp"
#include "shader_check/verify/reviewed_shader_tables.hpp"

namespace qv::shader_check::verify::ir::reviewed_shader_tables_test {
namespace {

using namespace run_support;
using engine::SummarisedCall;

// [lo, hi] with no flag but may be -0.
Value lane(float lo, float hi) {
    // The -0 flag is set even for a range without 0, such as lane(2, 3), so an expected value
    // without that flag has to clear it afterwards.
    Interval i;
    i.lo = lo;
    i.hi = hi;
    i.may_neg_zero = true;
    return Value::of_float(i);
}

// Edits the payload in place; std::get would throw on another kind of value, but lane gives a
// float.
Value maybe_nan(float lo, float hi) {
    Value v = lane(lo, hi);
    std::get<Interval>(v.payload()).may_nan = true;
    return v;
}

// Several bodies disagree with the table, which shows where an answer came from:
// terrain_tent_offset returns u * 4, so [0, 1] would give [0, 4] when run, while the table says
// [-1, 1]. Parameter names and types belong to the signatures the gate compares, and a changed
// byte changes the digest.
const std::string kTraversalFixture =
    "struct Ray { origin: vec3<f32>, dir: vec3<f32>, tmin: f32, tmax: f32 }\n"
    "struct Hit { t: f32, p: vec3<f32>, n: vec3<f32>, material_id: u32, hit_type: u32, hit: u32, _pad: vec2<u32> }\n"
    "fn xorshift32(state: u32) -> f32 { return f32(state) * 2.0; }\n"
    "fn reinhard_tonemap(c: vec3<f32>) -> vec3<f32> { return c / (c + vec3<f32>(1.0)); }\n"
    "fn terrain_reservoir_weight(a: f32, b: f32, c: f32) -> f32 { return a * c / b; }\n"
    "fn intersect_hybrid(r: Ray) -> Hit { var h: Hit; h.t = r.tmax; return h; }\n"
    "fn terrain_tent_offset(u: f32) -> f32 { return u * 4.0; }\n"
    "fn terrain_env_radiance(dir: vec3<f32>) -> vec3<f32> { return dir; }\n"
    "fn terrain_cosine_dir(n: vec3<f32>, u1: f32, u2: f32) -> vec3<f32> { return n * u1; }\n"
    "fn caller(c: vec3<f32>) -> vec3<f32> { return reinhard_tonemap(c); }\n"
    "@compute @workgroup_size(1) fn main_terrain(@builtin(global_invocation_id) gid: vec3<u32>) { }\n";

// A fixture text whose digest the evaluator takes for the reviewed one.
struct TraversalRunner : Runner {
    explicit TraversalRunner(const std::string& text) : Runner(text) {
        // Set after the runner is built, so the gate has to read the digest when a call is
        // summarised and not at construction.
        evaluator().reviewed_shader_digests.hybrid_traversal = engine::source_digest(text);
    }
};

// Asks the evaluator for a summary directly, without running the caller. The frame is empty, the
// argument handles are just 0, 1, 2 and so on, one for each argument, and no minimum magnitude is
// known, so the answer rests on the argument values and the gate.
std::optional<Value> summary_of(Runner& r, const std::string& caller, const std::string& callee,
                                const std::vector<Value>& arguments) {
    Frame frame;
    std::vector<shader_check::wgsl::ExpressionHandle> expressions;
    for (std::size_t i = 0; i < arguments.size(); ++i) expressions.push_back(static_cast<shader_check::wgsl::ExpressionHandle>(i));
    const std::vector<std::optional<float>> min_abs(arguments.size());
    auto got = r.evaluator().summarize_call(r.function(caller), frame, r.function(callee).index, expressions,
                                            arguments, min_abs);
    if (!got) return std::nullopt;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_FALSE(got->second) << callee;
    return std::move(got->first);
}

// A call through the caller and what it must give: none when the callee is
// run instead of summarised.
struct SummaryRow {
    const char* callee;
    std::vector<Value> arguments;
    std::optional<Value> expected;
};

// A row that has a summary where none is expected, or the reverse, ends this helper at once, so
// the rows after it are not checked; a wrong value is reported and the loop goes on.
void expect_rows(Runner& r, std::span<const SummaryRow> rows) {
    for (const SummaryRow& c : rows) {
        SCOPED_TRACE(c.callee);
        const auto got = summary_of(r, "caller", c.callee, c.arguments);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? got->render() : "none");
        if (got) {
            EXPECT_TRUE(same_value(*got, *c.expected));
        }
    }
}

// The members follow the order of Ray: origin, dir, tmin, tmax. Only tmax varies, because the hit
// distance is bounded by it.
Value ray(Value tmax) {
    return Value::of_composite({Value::splat(lane(-5, 5), 3), Value::splat(lane(-1, 1), 3), lane(0, 0.5f), std::move(tmax)});
}

TEST(TraversalTable, RowsOnTheReviewedKernel) {
    TraversalRunner r(kTraversalFixture);
    // The tonemap row accepts a lane that reaches this value and refuses one that reaches 131027.
    const float tonemap_max = std::bit_cast<float>(0x47FFE900u);
    // The row for the cosine direction answers slightly more than a unit vector needs, so the
    // lanes go past 1.
    const float direction = 1.001f;
    // A row answers when its own conditions hold, and otherwise the callee is left to be run.
    // Refused here are a lane that may be NaN, a missing argument, a negative first weight, a
    // third weight up to 70000 where 65536 is accepted, a tent input beyond 1, and a plain float
    // in place of a ray.
    const SummaryRow cases[] = {
        {"reinhard_tonemap", {Value::of_composite({lane(0, tonemap_max), lane(0, 1), lane(2, 3)})},
         Value::splat(lane(0, 1), 3)},
        {"reinhard_tonemap", {Value::of_composite({lane(0, 131027.0f), lane(0, 1), lane(2, 3)})}, std::nullopt},
        {"reinhard_tonemap", {Value::splat(maybe_nan(0, 1), 3)}, std::nullopt},
        {"reinhard_tonemap", {}, std::nullopt},
        {"terrain_reservoir_weight", {lane(0, 10), lane(1, 2)}, std::nullopt},
        {"terrain_reservoir_weight", {lane(0, 10), lane(1, 2), lane(0, 65536)}, lane(0, 65536)},
        {"terrain_reservoir_weight", {lane(0, 10), lane(1, 2), lane(0, 70000)}, std::nullopt},
        {"terrain_reservoir_weight", {lane(-1, 10), lane(1, 2), lane(0, 1)}, std::nullopt},
        {"xorshift32", {integer(0, 4294967295LL)}, lane(0, 1)},
        {"terrain_tent_offset", {lane(0, 1)}, lane(-1, 1)},
        {"terrain_tent_offset", {lane(0, 2)}, std::nullopt},
        {"terrain_cosine_dir", {Value::splat(lane(-1, 1), 3), lane(0, 1), lane(0, 1)},
         Value::splat(lane(-direction, direction), 3)},
        {"terrain_env_radiance", {Value::splat(lane(-1, 1), 3)}, Value::splat(lane(0, 65504), 3)},
        {"intersect_hybrid", {lane(0, 1)}, std::nullopt},
        // A callee outside the table is run: none of these is a kernel.
        {"caller", {Value::splat(lane(0, 1), 3)}, std::nullopt},
    };
    expect_rows(r, cases);
}

// The distance runs from 0 to the upper end of tmax, here [0, 100]; the lower end 0.5 of tmax does
// not raise it. The other members get fixed ranges, listed in the order of Hit.
TEST(TraversalTable, TheHitRecordBoundsTheDistanceByTheRay) {
    TraversalRunner r(kTraversalFixture);
    const auto hit = summary_of(r, "caller", "intersect_hybrid", {ray(lane(0.5f, 100))});
    ASSERT_TRUE(hit);
    const Value expected = Value::of_composite({
        lane(0, 100),
        Value::splat(lane(-1e30f, 1e30f), 3),
        Value::splat(lane(-1, 1), 3),
        integer(0, 0),
        integer(0, 3),
        integer(0, 1),
        Value::splat(integer(0, 0), 2),
    });
    EXPECT_TRUE(same_value(*hit, expected));
    // A record of three members has no maximum distance to bound t by.
    const Value short_ray = Value::of_composite({Value::splat(lane(-5, 5), 3), Value::splat(lane(-1, 1), 3), lane(0, 1)});
    EXPECT_FALSE(summary_of(r, "caller", "intersect_hybrid", {short_ray}));
}

TEST(TraversalTable, OnlyTheReviewedTextWithItsHelpersGetsTheTable) {
    // An argument the tonemap row accepts, as the last check shows, so the two refusals before it
    // come from the gate and not from the row.
    const std::vector<Value> colour{Value::splat(lane(0, 1), 3)};
    // The fixture under the pinned digests (the project's own text).
    Runner pinned(kTraversalFixture);
    EXPECT_FALSE(summary_of(pinned, "caller", "reinhard_tonemap", colour));
    // The reviewed digest, but one signature differs from the reviewed one.
    std::string renamed = kTraversalFixture;
    // Has to match the fixture text exactly: if it is not found, replace throws for a position
    // past the end.
    const std::string helper = "fn terrain_env_radiance(dir: vec3<f32>) -> vec3<f32> { return dir; }";
    renamed.replace(renamed.find(helper), helper.size(), "fn terrain_env_radiance(d: vec3<f32>) -> vec3<f32> { return d; }");
    // The digest is taken from the renamed text, so it matches and the signature alone decides.
    // The helper asked for is unchanged, which shows that one differing signature closes the whole
    // table.
    TraversalRunner unsigned_text(renamed);
    EXPECT_FALSE(summary_of(unsigned_text, "caller", "reinhard_tonemap", colour));
    TraversalRunner reviewed(kTraversalFixture);
    EXPECT_TRUE(summary_of(reviewed, "caller", "reinhard_tonemap", colour));
}

TEST(TraversalTable, ACallStatementTakesTheTableResultAndIsRecorded) {
    TraversalRunner r(kTraversalFixture);
    std::vector<SummarisedCall> recorded;
    // The evaluator holds a plain pointer to this local vector, so no call may be evaluated after
    // the vector is gone.
    r.evaluator().summarised_calls = &recorded;
    const Value argument = Value::splat(lane(0, 1000), 3);
    EXPECT_TRUE(same_value(r.returned("caller", {argument}), Value::splat(lane(0, 1), 3)));
    EXPECT_TRUE(r.alarms().empty());
    // Fatal, because the lines below index the first record.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].callee, "reinhard_tonemap");
    EXPECT_EQ(recorded[0].source, SummarisedCall::Source::HybridTraversal);
    ASSERT_EQ(recorded[0].arguments.size(), 1u);
    EXPECT_TRUE(same_value(recorded[0].arguments[0], argument));
    EXPECT_TRUE(same_value(recorded[0].result, Value::splat(lane(0, 1), 3)));

    // Past the reviewed input bound the body runs: c / (c + 1) of lanes up
    // to 131027 comes out of the division, below 1, and nothing is recorded.
    recorded.clear();
    const Value beyond = Value::splat(lane(0, 131027.0f), 3);
    const Value run = r.returned("caller", {beyond});
    ASSERT_TRUE(run.as_composite()) << run.render();
    EXPECT_FALSE(run == Value::splat(lane(0, 1), 3)) << run.render();
    // Dividing the ranges as if they were unrelated could reach 131027 / 1; an upper end below 1
    // needs the link between c and c + 1.
    EXPECT_LT(run.as_composite()->lanes[0].as_float()->hi, 1.0f) << run.render();
    EXPECT_TRUE(recorded.empty());
}

// Kept apart from the fixture so that the test on the determinism library can join the same
// signatures to the library text.
const std::string kTerrainSignatures =
    "fn sample_triplanar(p: vec3<f32>) -> vec3<f32> { return p * 3.0; }\n"
    "fn calculate_normal_lod_aware(p: vec3<f32>) -> vec3<f32> { return p; }\n"
    "@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(0.0); }\n";

// Built from kTerrainSignatures, so it must stay below it: objects in one file are initialised in
// order of definition. The last function is a library kernel under a name the table does not hold,
// and the det_ functions here have bodies of their own.
const std::string kTerrainFixture =
    kTerrainSignatures +
    "fn det_cos(x: f32) -> f32 { return cos(x); }\n"
    "fn det_cos2(v: vec2<f32>) -> vec2<f32> { return cos(v); }\n"
    "fn select_cascade_terrain(d: f32) -> u32 { return u32(d); }\n"
    "fn saturate(p: ptr<function, f32>) { *p = 2.0; }\n"
    "fn terrain_is_lit(d: f32) -> bool { return d > 0.0; }\n"
    "fn caller(x: f32) -> f32 { return x; }\n" +
    renamed_library_function("det_rcp", "reciprocal");

// The digest can be given separately, so that a text can be tried against the digest of another;
// with the text alone, its own digest is used and the digest check passes.
struct TerrainRunner : Runner {
    explicit TerrainRunner(const std::string& text, std::uint64_t digest) : Runner(text) {
        evaluator().reviewed_shader_digests.terrain_shading = digest;
    }
    explicit TerrainRunner(const std::string& text) : TerrainRunner(text, engine::source_digest(text)) {}
};

TEST(TerrainTable, RowsFollowTheDeclaredResultType) {
    TerrainRunner r(kTerrainFixture);
    // The answer has the shape of the declared result: two lanes, three lanes, or an integer.
    // sample_triplanar on [-9, 9] would give [-27, 27] if run, but the table says [0, 1]. det_cos2
    // answers even for lanes that may be NaN.
    const SummaryRow cases[] = {
        {"det_cos2", {Value::splat(maybe_nan(-5, 5), 2)}, Value::splat(lane(-1.1f, 1.1f), 2)},
        {"det_cos", {lane(-1, 1)}, std::nullopt},
        {"sample_triplanar", {Value::splat(lane(-9, 9), 3)}, Value::splat(lane(0, 1), 3)},
        {"select_cascade_terrain", {lane(0, 1000)}, integer(0, 1)},
        // A table helper without a result, and a name outside the table.
        {"saturate", {Value::pointer(Place{Root{RootKind::Local, 0}, {}})}, std::nullopt},
        {"terrain_is_lit", {lane(0, 1)}, std::nullopt},
        // No kernel is looked for behind a name outside the table.
        {"reciprocal", {lane(2, 4)}, std::nullopt},
    };
    expect_rows(r, cases);
    // The same text outside the table's gate: the kernel is recognised.
    Runner ungated(kTerrainFixture);
    // The reciprocal of [2, 4] has the upper end 1 / 2; it is compared with a tolerance because
    // the kernel's result may be rounded outwards.
    const auto reciprocal = summary_of(ungated, "caller", "reciprocal", {lane(2, 4)});
    ASSERT_TRUE(reciprocal);
    EXPECT_NEAR(reciprocal->as_float()->hi, 0.5f, 1e-7f);
    EXPECT_FALSE(summary_of(ungated, "caller", "det_cos2", {Value::splat(lane(-1, 1), 2)}));
}

// With the real library text in the source, det_cos and det_cos2 can be answered by the library's
// rules. The first row shows that answer, and the NaN rows show what is left to the table once
// those rules refuse.
TEST(TerrainTable, TheLibraryIsAskedFirst) {
    const std::string text = std::string(engine::determinism_library()) + "\n" + kTerrainSignatures +
                             "fn caller(x: f32) -> f32 { return x; }\n";
    TerrainRunner r(text);
    const float tenth = std::bit_cast<float>(0x3DCCCCCDu), eleven_tenths = std::bit_cast<float>(0x3F8CCCCDu);
    Value cos_of_unit = lane(tenth, eleven_tenths);
    // The range lies above zero, so the flag that lane sets has to be cleared for the comparison
    // to hold.
    std::get<Interval>(cos_of_unit.payload()).may_neg_zero = false;
    const SummaryRow cases[] = {
        // The library's rule answers.
        {"det_cos", {lane(-1, 1)}, cos_of_unit},
        // The library's rule does not apply; the table has no row for it.
        {"det_cos", {maybe_nan(-1, 1)}, std::nullopt},
        // The library's rule does not apply; the table's row answers.
        {"det_cos2", {Value::splat(maybe_nan(-1, 1), 2)}, Value::splat(lane(-1.1f, 1.1f), 2)},
    };
    expect_rows(r, cases);
}

// Expects line ends of a lone \n; a text that already has \r\n would get a second \r.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(TerrainTable, CarriageReturnsKeepTheDigestAChangedByteDoesNot) {
    const std::uint64_t reviewed = engine::source_digest(kTerrainFixture);
    const std::string crlf = with_crlf(kTerrainFixture);
    EXPECT_EQ(engine::source_digest(crlf), reviewed);
    std::string changed = kTerrainFixture;
    // Offset 4 in "p * 3.0" is the digit 3. The change is inside a body, so the signatures still
    // match and only the digest can refuse the text.
    changed[changed.find("p * 3.0") + 4] = '4';
    const std::vector<Value> lanes{Value::splat(maybe_nan(-5, 5), 2)};
    struct Case {
        const char* label;
        std::string text;
        bool summarised;
    };
    const Case cases[] = {
        {"reviewed", kTerrainFixture, true},
        {"carriage returns", crlf, true},
        {"one changed byte", changed, false},
    };
    for (const Case& c : cases) {
        // All three texts are held against the digest of the unchanged fixture, not against their
        // own.
        TerrainRunner r(c.text, reviewed);
        EXPECT_EQ(summary_of(r, "caller", "det_cos2", lanes).has_value(), c.summarised) << c.label;
    }
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::reviewed_shader_tables_test
