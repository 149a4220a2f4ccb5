// Statement execution: blocks and reachability, branches, stores with their
// relations, image stores, atomics and calls.
#include <gtest/gtest.h>

#include "run_support.hpp"

namespace qv::shader_check::verify::ir::statement_exec_test {
namespace {

using namespace run_support;

// Integer ranges are held in 64 bits, so the largest u32 fits as an upper bound without wrapping.
constexpr std::int64_t kU32Max = 4294967295LL;

// A frame in the shape that fn f(x: f32) with a single variable needs: one argument and one local,
// both exactly v. It has no globals, so it fits a module that declares none.
Frame frame_with_local(float v) {
    Frame f;
    f.arguments = {flt(v, v)};
    f.locals = {flt(v, v)};
    return f;
}

// The handle of the first block an if of the function's body runs when
// its condition holds.
wgsl::BlockHandle first_accept_block(const wgsl::Function& f) {
    for (const wgsl::Statement& s : f.blocks.front())
        if (s.kind == wgsl::StatementKind::If) return s.accept;
    // Only the statements of the outermost block are searched; an if nested inside a loop or
    // another branch is not found and ends here.
    throw std::runtime_error("no if");
}

// Three frames go in and three must come out, in the same order and with their own values. Had
// they been joined, a single frame holding 1 to 3 would be left.
TEST(Blocks, AnEmptyBlockHandsOnEveryFrameUnjoined) {
    Runner r("fn f(x: f32) { var v = x; if x > 0.0 { } }");
    const wgsl::BlockHandle empty = first_accept_block(r.body("f"));
    // Makes sure that lowering kept the braces as a block without statements, as the test would
    // otherwise run something else.
    ASSERT_TRUE(r.body("f").blocks[empty].empty());
    std::vector<Frame> frames;
    for (const float v : {1.0f, 2.0f, 3.0f}) frames.push_back(frame_with_local(v));
    // The block is run directly with hand-made frames, because a normal run of f would not bring
    // three separate frames to it.
    auto flow = r.evaluator().exec_block(r.function("f"), empty, std::move(frames));
    ASSERT_TRUE(flow);
    ASSERT_EQ(flow->fallthrough.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(same_value(flow->fallthrough[i].locals[0], flt(float(i + 1), float(i + 1))));
    EXPECT_TRUE(flow->returns.empty());
}

// With no frame to start from, the body is unreachable. The loop and the division are there to be
// skipped: no frame may come out and no alarm may be raised for code that no path enters.
TEST(Blocks, ABlockWithoutFramesExecutesNothing) {
    Runner r(R"(fn f(x: f32) -> f32 {
    loop { if x > 0.0 { break; } }
    return 1.0 / x;
})");
    // Block 0 is the body of the function, and the empty braces are the empty list of frames.
    auto flow = r.evaluator().exec_block(r.function("f"), 0, {});
    ASSERT_TRUE(flow);
    EXPECT_TRUE(flow->fallthrough.empty());
    EXPECT_TRUE(flow->returns.empty());
    EXPECT_TRUE(r.alarms().empty());
}

// The load after the return is a statement the evaluator reports whenever it reaches one, as a
// later test shows. An empty alarm list is thus the evidence that it was not run.
TEST(Blocks, NothingAfterAReturnIsExecuted) {
    Runner r(R"(var<workgroup> w: u32;
fn f() -> u32 {
    return 1u;
    let v = workgroupUniformLoad(&w);
})");
    Flow flow = r.run("f", {});
    ASSERT_EQ(flow.returns.size(), 1u);
    EXPECT_TRUE(flow.fallthrough.empty());
    EXPECT_TRUE(r.alarms().empty());
}

// The module's first function with a ray query statement placed before its
// last statement.
void insert_ray_query(Runner& r, const std::string& name, std::size_t at) {
    // Places the statement at index at of the function's outermost block, so 0 puts it before
    // everything else. The index may be at most the number of statements there. The insertion
    // shifts the ones behind it, so a reference to a statement of that block taken earlier must
    // not be used afterwards.
    wgsl::Block& body = r.body_mut(name).blocks.front();
    wgsl::Statement query;
    query.kind = wgsl::StatementKind::RayQuery;
    // Expression handle 0, which appears as [0] in the rendered statement.
    query.pointer = 0;
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), query);
}

TEST(Blocks, AnUnsupportedStatementIsReportedOnceAndTheRunGoesOn) {
    Runner r(R"(var<workgroup> w: u32;
fn stop() { discard; }
fn f(x: f32) -> f32 {
    var v = x;
    v = v + 1.0;
    let loaded = workgroupUniformLoad(&w);
    stop();
    return v;
})");
    // At index 0 the query is the first unsupported statement to run, and its text is the one the
    // merged alarm keeps. The last field of the alarm counts the causes gathered under it; tests
    // that leave it out expect a single cause.
    insert_ray_query(r, "f", 0);
    const std::string rendered = "RayQuery { query: [0] }";
    // Skipping the three unsupported statements does not disturb the others: v starts as 1 to 2,
    // gains 1 and is returned as 2 to 3.
    EXPECT_TRUE(same_value(r.returned("f", {flt(1, 2)}), flt(2, 3)));
    // Reported at line 1, where the workgroup load and the call without a
    // return are reported too: one alarm of three causes.
    const std::vector<ProofAlarm> expected = {{1, "unsupported_ir", "unsupported reachable statement " + rendered, 3}};
    EXPECT_EQ(r.alarms(), expected);
}

TEST(Blocks, AWorkgroupUniformLoadIsUnsupported) {
    Runner r(R"(var<workgroup> w: u32;
fn f() {
    let loaded = workgroupUniformLoad(&w);
})");
    // The handles in the expected text are read from the lowered statement, so the test does not
    // depend on how lowering numbers its expressions.
    const wgsl::Statement& load = r.body("f").blocks.front().front();
    ASSERT_EQ(load.kind, wgsl::StatementKind::WorkgroupUniformLoad);
    Flow flow = r.run("f", {});
    // The load is reported and passed over, and the frame still reaches the end of the body.
    EXPECT_EQ(flow.fallthrough.size(), 1u);
    const std::vector<ProofAlarm> expected = {
        {1, "unsupported_ir", "unsupported reachable statement WorkgroupUniformLoad { pointer: [" +
                                  std::to_string(load.pointer) + "], result: [" + std::to_string(load.result) + "] }"}};
    EXPECT_EQ(r.alarms(), expected);
}

// A branch runs when the condition may have its value, and the frames of the branches that ran are
// joined. If both may run, 1 and 2 join to the range 1 to 2. A value that is not a boolean counts
// as either, but with an alarm.
TEST(Branches, AnIfRunsTheBranchesItsConditionAllows) {
    const std::string source = R"(fn f(c: bool) -> f32 {
    var r = 0.0;
    if c {
        r = 1.0;
    } else {
        r = 2.0;
    }
    return r;
})";
    struct Case {
        std::string name;
        Value condition;
        Value result;
        std::vector<ProofAlarm> alarms;
    };
    // The arguments of of_bool are "may be false" and "may be true", in that order, so (false,
    // true) is a condition that surely holds.
    const std::vector<Case> cases = {
        {"only true", Value::of_bool(false, true), flt(1, 1), {}},
        {"only false", Value::of_bool(true, false), flt(2, 2), {}},
        {"either", Value::of_bool(true, true), flt(1, 2), {}},
        // At the line of the argument, where its expression is declared.
        {"not boolean", Value::opaque(), flt(1, 2), {{1, "unsupported_ir", "if condition is not boolean"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new runner for each case, so that the alarms of one case do not show up in the next.
        Runner r(source);
        EXPECT_TRUE(same_value(r.returned("f", {c.condition}), c.result));
        EXPECT_EQ(r.alarms(), c.alarms);
    }
    // Neither branch possible: the path ends there.
    Runner r(source);
    Flow flow = r.run("f", {Value::of_bool(false, false)});
    EXPECT_TRUE(flow.returns.empty());
    EXPECT_TRUE(flow.fallthrough.empty());
}

// A feature switch the pipeline sets: both branches are possible, and the
// condition is a boolean like any other (no alarm), also inside && and !.
TEST(Branches, AnOverrideFlagRunsBothBranchesWithoutAnAlarm) {
    const std::string source = R"(override FEATURE: bool = true;
fn f(c: bool) -> f32 {
    var r = 0.0;
    if (FEATURE && c) {
        r = 1.0;
    }
    if (!FEATURE) {
        r = r + 2.0;
    }
    return r;
})";
    struct Case {
        std::string name;
        Value condition;
        Value result;
    };
    // The default value true is not relied on. With c true, the first if leaves r at 0 or 1 and
    // the second may add 2, which gives 0 to 3. The shader itself could return only 1 or 2, but
    // the two tests of FEATURE are not tied to each other. With c false the first branch cannot
    // run, so r is 0 or 2.
    const std::vector<Case> cases = {
        {"c true", Value::of_bool(false, true), flt(0, 3)},
        {"c false", Value::of_bool(true, false), flt(0, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runner r(source);
        EXPECT_TRUE(same_value(r.returned("f", {c.condition}), c.result));
        // The message is evaluated only when the check fails, and then there is a first alarm to
        // read.
        EXPECT_TRUE(r.alarms().empty()) << r.alarms().front().detail;
    }
}

// Every case the selector range can hit is entered from the same starting state, and the results
// are joined behind the switch. The four variables record which bodies ran. Unlike an if, a
// selector that is not an integer raises no alarm; all cases are simply taken as possible.
TEST(Branches, ASwitchEntersTheCasesTheSelectorAllows) {
    const std::string source = R"(fn f(s: i32) -> vec4<f32> {
    var one = 0.0;
    var five = 0.0;
    var other = 0.0;
    var after = 0.0;
    switch s {
        case 1 {
            one = 1.0;
            if s == 1 { break; }
            one = 2.0;
        }
        case 5 { five = 1.0; }
        default { other = 1.0; }
    }
    after = 1.0;
    return vec4<f32>(one, five, other, after);
})";
    struct Case {
        std::string name;
        Value selector;
        Value result;
    };
    // Entering case 1 does not narrow the selector to 1. With 0 to 2, the inner test s == 1 stays
    // open, so the path without the break also runs and one reaches 2. The default counts as
    // possible even for exactly 5, which is why both five and other are 0 to 1 there.
    const std::vector<Case> cases = {
        // The break leaves the switch: `one` is 1 on that path, and the
        // statement after the switch still runs.
        {"0 to 2", integer(0, 2), Value::of_composite({flt(0, 2), flt(0, 0), flt(0, 1), flt(1, 1)})},
        {"not an integer", Value::opaque(), Value::of_composite({flt(0, 2), flt(0, 1), flt(0, 1), flt(1, 1)})},
        {"5 to 5", integer(5, 5), Value::of_composite({flt(0, 0), flt(0, 1), flt(0, 1), flt(1, 1)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runner r(source);
        EXPECT_TRUE(same_value(r.returned("f", {c.selector}), c.result));
        EXPECT_TRUE(r.alarms().empty());
    }
}

// A store carries more than the value: normalize also leaves a relation saying that the length is
// not zero, and this is recorded for the variable. A later plain store must remove it, or n would
// still count as normalized while holding v.
TEST(Stores, AStoredRelationFollowsTheValueIntoItsPlace) {
    struct Case {
        std::string name;
        std::string stores;
        bool related;
    };
    const Case cases[] = {
        {"normalized", "n = normalize(v);", true},
        {"then plain", "n = normalize(v);\n    n = v;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runner r("fn f(v: vec3<f32>) -> f32 {\n    var n = vec3<f32>(1.0);\n    " + c.stores + "\n    return 1.0;\n}");
        // Components from 1 to 2 keep the vector away from zero length, so normalizing it is well
        // defined.
        Flow flow = r.run("f", {Value::of_composite({flt(1, 2), flt(1, 2), flt(1, 2)})});
        ASSERT_EQ(flow.returns.size(), 1u);
        const auto& relations = flow.returns.front().frame.place_relations;
        // Local 0 is n, the one variable of the function, and the empty path stands for the
        // variable as a whole, not for one of its components.
        const auto found = relations.find(Place{Root{RootKind::Local, 0}, {}});
        EXPECT_EQ(found != relations.end(), c.related);
        if (c.related) {
            EXPECT_EQ(found->second, Relation{relation::NonZeroNorm{}});
        }
    }
}

// The store can be tracked only when its target is a global. There the new sample takes the place
// of the old one, and a read of the global afterwards sees just the stored colour. Through a
// function argument the store is reported, and both the global and the argument keep their
// samples.
TEST(Stores, ATextureStoreReplacesTheSampleOfAGlobalImageOnly) {
    const std::string image_global = "@group(0) @binding(0) var img: texture_storage_2d<rgba8unorm, write>;\n";
    const Value old_sample = Value::of_composite({flt(0, 1), flt(0, 1), flt(0, 1), flt(0, 1)});
    const Value image = Value::of_image("img", old_sample, {{1, 16}, {1, 16}});
    const Value stored = Value::of_composite({flt(0.25f, 0.25f), flt(0.5f, 0.5f), flt(0.5f, 0.5f), flt(0.5f, 0.5f)});
    {
        Runner r(image_global + "fn f(c: vec2<i32>) {\n    textureStore(img, c, vec4<f32>(0.25, 0.5, 0.5, 0.5));\n}");
        Flow flow = r.run("f", {Value::of_composite({integer(0, 3), integer(0, 3)})}, {{"img", image}});
        ASSERT_EQ(flow.fallthrough.size(), 1u);
        // Globals are addressed by index, so the runner translates the name.
        const Value& after = flow.fallthrough.front().globals[r.global_index("img")];
        ASSERT_TRUE(after.as_image());
        // Narrower than the old sample, and not joined with it.
        EXPECT_TRUE(same_value(*after.as_image()->sample, stored));
        // Only this one alarm is excluded. Others may occur without failing the test.
        for (const ProofAlarm& alarm : r.alarms()) EXPECT_NE(alarm.detail, "textureStore target is not a global image");
    }
    {
        // The texture argument on a line of its own: the alarm is at its line.
        Runner r(image_global + "fn g(\n    t: texture_storage_2d<rgba8unorm, write>,\n    c: vec2<i32>) {\n"
                                "    textureStore(t, c, vec4<f32>(0.25, 0.5, 0.5, 0.5));\n}");
        // The same image is given both as the argument t and as the global img, so a store that
        // reached either of them would be seen in the two checks below.
        Flow flow = r.run("g", {image, Value::of_composite({integer(0, 3), integer(0, 3)})}, {{"img", image}});
        ASSERT_EQ(flow.fallthrough.size(), 1u);
        EXPECT_TRUE(same_value(flow.fallthrough.front().globals[r.global_index("img")], image));
        EXPECT_TRUE(same_value(flow.fallthrough.front().arguments[0], image));
        const ProofAlarm expected{3, "unsupported_ir", "textureStore target is not a global image"};
        EXPECT_NE(std::find(r.alarms().begin(), r.alarms().end(), expected), r.alarms().end()) << ::testing::PrintToString(r.alarms());
    }
}

// The counter starts as 0 to 3, and each call must return that old range whatever it stores.
// Adding 1 gives 1 to 4, the maximum with 2 gives 2 to 3, and the minimum gives 0 to 2.
TEST(Atomics, TheAtomicTableStoresTheNewValueAndResultsInTheOld) {
    struct Case {
        std::string call;
        Value stored;
        std::vector<ProofAlarm> alarms;
    };
    // Subtracting 1 gives 0 to 2 for most values, but 0 wraps to the largest u32. A single range
    // that holds both parts has to span all of u32, and no alarm is raised for it.
    const std::vector<Case> cases = {
        {"atomicAdd(&counter, 1u)", integer(1, 4), {}},
        {"atomicSub(&counter, 1u)", integer(0, kU32Max), {}},  // 0 - 1 wraps around
        {"atomicMax(&counter, 2u)", integer(2, 3), {}},
        {"atomicMin(&counter, 2u)", integer(0, 2), {}},
        {"atomicExchange(&counter, 7u)", integer(7, 7), {}},
        // Bitwise operators are bounded by bits, not by corner values: 1 ^ 1
        // and 2 ^ 1 lie outside the corners' [1, 2].
        {"atomicXor(&counter, 1u)", integer(0, 3), {}},
        {"atomicOr(&counter, 4u)", integer(4, 7), {}},
        {"atomicAnd(&counter, 2u)", integer(0, 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Runner r("var<workgroup> counter: atomic<u32>;\nfn f() -> u32 {\n    let old = " + c.call +
                 ";\n    return old;\n}");
        // The last argument presets globals by name; here the counter gets its starting range.
        Flow flow = r.run("f", {}, {{"counter", integer(0, 3)}});
        ASSERT_EQ(flow.returns.size(), 1u);
        EXPECT_TRUE(same_value(*flow.returns.front().value, integer(0, 3)));
        EXPECT_TRUE(same_value(flow.returns.front().frame.globals[r.global_index("counter")], c.stored));
        EXPECT_EQ(r.alarms(), c.alarms);
    }
}

TEST(Atomics, ACompareExchangeIsNotInterpreted) {
    Runner r(R"(var<workgroup> counter: atomic<u32>;
fn f() {
    let swapped = atomicCompareExchangeWeak(&counter, 1u, 2u);
})");
    Flow flow = r.run("f", {}, {{"counter", integer(0, 3)}});
    ASSERT_EQ(flow.fallthrough.size(), 1u);
    // The counter keeps the range it had before the exchange, so the alarm is the one sign that
    // the statement was not carried out.
    EXPECT_TRUE(same_value(flow.fallthrough.front().globals[r.global_index("counter")], integer(0, 3)));
    const std::vector<ProofAlarm> expected = {{3, "unsupported_ir", "compare-exchange atomic is not yet interpreted"}};
    EXPECT_EQ(r.alarms(), expected);
}

// The parameter p stands for the caller's v, so the write must land in the caller's frame. If the
// callee worked on a copy, f would return 1 to 2 instead of 2 to 3.
TEST(Calls, APointerArgumentWritesBackToTheCallersVariable) {
    Runner r(R"(fn bump(p: ptr<function, f32>) {
    *p = *p + 1.0;
}
fn f(x: f32) -> f32 {
    var v = x;
    bump(&v);
    return v;
})");
    EXPECT_TRUE(same_value(r.returned("f", {flt(1, 2)}), flt(2, 3)));
    EXPECT_EQ(r.alarms(), std::vector<ProofAlarm>{});
}

// The callee returns at two places with different values in the global last. The caller goes on
// with one joined frame, so the result is 1 to 3 and last is 10 to 30. The link between the two is
// lost: the pair 1 and 30 lies inside the ranges although no path produces it.
TEST(Calls, EveryReturnOfTheCalleeContinuesAndTheirFramesJoin) {
    Runner r(R"(var<private> last: f32;
fn pick(c: bool) -> f32 {
    if c {
        last = 10.0;
        return 1.0;
    }
    last = 30.0;
    return 3.0;
}
fn f(c: bool) -> vec2<f32> {
    var r = pick(c);
    return vec2<f32>(r, last);
})");
    Flow flow = r.run("f", {Value::of_bool(true, true)});
    ASSERT_EQ(flow.returns.size(), 1u);
    EXPECT_TRUE(same_value(*flow.returns.front().value, Value::of_composite({flt(1, 3), flt(10, 30)})));
    EXPECT_TRUE(r.alarms().empty());
}

// The write of 5 to g happens on a path that ends in the discard, so it must not reach the caller.
// After the alarm, f goes on with the state from before the call, where g still has the zero that
// a private variable starts with.
TEST(Calls, ACalleeThatNeverReturnsIsReportedAndChangesNothing) {
    Runner r(R"(var<private> g: f32;
fn stop() {
    g = 5.0;
    discard;
}
fn f(x: f32) -> vec2<f32> {
    stop();
    return vec2<f32>(x, g);
})");
    EXPECT_TRUE(same_value(r.returned("f", {flt(1, 2)}), Value::of_composite({flt(1, 2), flt(0, 0)})));
    const std::vector<ProofAlarm> expected = {{1, "unsupported_ir", "called function \"stop\" has no reachable return"}};
    EXPECT_EQ(r.alarms(), expected);
}

// With two calls on a level the number of calls doubles at each depth, 1024 at depth ten, if all
// of them ran in full. The second form therefore checks that the limit also holds when the calls
// branch.
TEST(Calls, RecursionIsCutOffWithAnAlarm) {
    // Lowering does not refuse recursion; the run must still end, also when
    // every level calls twice.
    for (const std::string call : {"down(x)", "down(x) + down(x)"}) {
        SCOPED_TRACE(call);
        Runner r("var<private> g: f32;\nfn down(x: f32) -> f32 {\n    g = x;\n    return " + call +
                 " + 1.0;\n}\nfn f() -> f32 {\n    return down(1.0);\n}");
        Flow flow = r.run("f", {});
        ASSERT_EQ(flow.returns.size(), 1u);
        // The innermost call is not run: what it may write may be anything.
        EXPECT_TRUE(same_value(flow.returns.front().frame.globals[r.global_index("g")], Value::of_float(Interval::full())));
        ASSERT_FALSE(r.alarms().empty());
        const ProofAlarm& cut = r.alarms().front();
        // Line, kind and text are compared and the number of merged causes is left out. Alarms
        // after the first are not looked at either.
        EXPECT_EQ(std::tie(cut.line, cut.kind, cut.detail),
                  std::make_tuple(std::uint64_t{1}, std::string("unsupported_ir"), std::string("calls nest too deeply to evaluate")));
    }
}

TEST(Calls, CallsMadeDeepInNestedBlocksAreCutOff) {
    // Each function nests its call 200 blocks deep: the third call would
    // stack 600 blocks of native frames.
    std::string source = "var<private> g: f32;\nfn last() -> f32 {\n    g = 2.0;\n    return 1.0;\n}\n";
    std::string callee = "last";
    // Builds the functions from the innermost outwards: level0 calls last, level1 calls level0,
    // and so on. After the loop callee names the outermost one, level3, which is where the run
    // starts.
    for (int level = 0; level < 4; ++level) {
        const std::string name = "level" + std::to_string(level);
        source += "fn " + name + "(c: bool) -> f32 {\n    var r = 0.0;\n";
        for (int i = 0; i < 200; ++i) source += "if c {\n";
        // last takes no argument, while the levels pass their condition on, so the same c opens
        // all the nested ifs.
        source += "r = " + callee + (callee == "last" ? "()" : "(c)") + ";\n";
        for (int i = 0; i < 200; ++i) source += "}\n";
        source += "    return r;\n}\n";
        callee = name;
    }
    Runner r(source);
    // The condition surely holds, so every block is entered and only the nesting limit can stop
    // the chain before it reaches last.
    Flow flow = r.run(callee, {Value::of_bool(false, true)});
    ASSERT_EQ(flow.returns.size(), 1u);
    // A complete run would leave exactly 2 in g. The call that was cut off might have written
    // anything, so the global has to be fully unknown afterwards.
    EXPECT_TRUE(same_value(flow.returns.front().frame.globals[r.global_index("g")], Value::of_float(Interval::full())));
    const std::vector<ProofAlarm> expected = {{1, "unsupported_ir", "calls nest too deeply to evaluate"}};
    EXPECT_EQ(r.alarms(), expected);
}

// The values of i are followed pass by pass: 0, 1, 2 and 3 do not exceed 3, and 4 leaves the loop.
// A loop summarised as one range would give a wider i than exactly 4. What the loop does not
// write, kept and untouched, must come out unchanged.
TEST(Loops, ACountingLoopIsFollowedExactlyToItsExit) {
    Runner r(R"(var<private> touched: f32;
var<private> untouched: f32;
fn f(x: f32) -> vec3<f32> {
    var i = 0.0;
    var kept = x;
    loop {
        if i > 3.0 { break; }
        continuing {
            i = i + 1.0;
            touched = i;
        }
    }
    return vec3<f32>(i, kept, untouched);
})");
    Flow flow = r.run("f", {flt(1, 2)}, {{"touched", flt(0, 0)}});
    ASSERT_EQ(flow.returns.size(), 1u);
    EXPECT_TRUE(same_value(*flow.returns.front().value, Value::of_composite({flt(4, 4), flt(1, 2), flt(0, 0)})));
    // The break leaves before the continuing block of that pass, so the last write to touched is
    // the one from the pass before, when i became 4.
    EXPECT_TRUE(same_value(flow.returns.front().frame.globals[r.global_index("touched")], flt(4, 4)));
    EXPECT_TRUE(r.alarms().empty());
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::statement_exec_test
