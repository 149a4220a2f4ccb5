// Loop execution: exact passes, widening, the fixed point, the ways out of
// a loop and the two alarms a loop can raise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "run_support.hpp"

namespace qv::shader_check::verify::ir::loop_exec_test {
namespace {

using namespace run_support;

constexpr std::int64_t kU32Max = 4294967295LL;
constexpr float kLargest = std::numeric_limits<float>::max();
const ProofAlarm kNoExit{1, "loop_widening", "loop has no reachable exit after abstract-state convergence"};
const ProofAlarm kNoConvergence{1, "loop_widening", "loop abstract state did not converge after widening"};

// The loops of a function's top-level block, in order.
std::vector<const wgsl::Statement*> loops_of(const wgsl::Function& f) {
    std::vector<const wgsl::Statement*> out;
    for (const wgsl::Statement& s : f.blocks.front())
        if (s.kind == wgsl::StatementKind::Loop) out.push_back(&s);
    return out;
}

TEST(LoopExec, ACountedLoopIsExactBeforeWideningAndWidenedAfter) {
    struct Row {
        int bound;
        Value exit;
    };
    // Up to four passes the counter is followed exactly; a longer count
    // widens its upper bound and exits with every value the guard lets out.
    const Row table[] = {{3, integer(3, 3)}, {4, integer(4, 4)}, {10, integer(10, kU32Max)}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.bound);
        Runner r("fn f() -> i32 {\n    var i = 0;\n    loop {\n        if i >= " + std::to_string(row.bound) +
                 " { break; }\n        i = i + 1;\n    }\n    return i;\n}\n");
        Flow flow = r.run("f", {});
        ASSERT_EQ(flow.returns.size(), 1u);
        EXPECT_TRUE(same_value(flow.returns.front().frame.locals[0], row.exit));
        EXPECT_TRUE(r.alarms().empty());
    }
}

TEST(LoopExec, ExitsReturnsAndTheNoExitAlarm) {
    struct Row {
        const char* body;
        std::size_t returns;
        std::vector<ProofAlarm> alarms;
    };
    const Row table[] = {
        // Breaks on every path of the first pass: those frames leave.
        {"if x > 0.5 { v = 2.0; break; } v = 3.0; break;", 1, {}},
        // Changes nothing and never leaves.
        {"let a = x + 1.0;", 0, {kNoExit}},
        // Only returns: a way out, so no alarm.
        {"if x > 0.5 { return 7.0; }", 1, {}},
        // A break-if that can never hold sends every frame back.
        {"continuing { break if x > 5.0; }", 0, {kNoExit}},
        // A break-if that may hold lets those frames out.
        {"continuing { v = v + 1.0; break if v >= 2.0; }", 1, {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.body);
        Runner r(std::string("fn f(x: f32) -> f32 {\n    var v = 0.0;\n    loop {\n        ") + row.body +
                 "\n    }\n    return v;\n}\n");
        Flow flow = r.run("f", {flt(0, 1)});
        EXPECT_EQ(flow.returns.size(), row.returns);
        EXPECT_EQ(r.alarms(), row.alarms);
    }
}

TEST(LoopExec, AllExitsOfTheFirstPassReachTheStatementAfter) {
    Runner r("fn f(x: f32) -> f32 {\n    var v = 0.0;\n    loop {\n        if x > 0.5 { v = 2.0; break; }\n"
             "        v = 3.0;\n        break;\n    }\n    return v;\n}\n");
    EXPECT_TRUE(same_value(r.returned("f", {flt(0, 1)}), flt(2, 3)));
    EXPECT_TRUE(r.alarms().empty());
}

TEST(LoopExec, AGrowingFloatWidensToTheLargestFiniteWithoutAnInfinity) {
    Runner r("fn f(c: bool) -> f32 {\n    var s = 0.0;\n    loop {\n        if c { break; }\n"
             "        s = s * 0.5 + 1.0;\n    }\n    return s;\n}\n");
    Flow flow = r.run("f", {Value::of_bool(true, true)});
    ASSERT_EQ(flow.returns.size(), 1u);
    const Interval* s = flow.returns.front().frame.locals[0].as_float();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lo, 0.0f);
    EXPECT_EQ(s->hi, kLargest);
    EXPECT_FALSE(s->may_pos_inf || s->may_neg_inf || s->may_nan);
    EXPECT_TRUE(r.alarms().empty());
}

TEST(LoopExec, AContinueInsideASwitchContinuesTheLoop) {
    Runner r("fn f() -> i32 {\n    var i = 0;\n    loop {\n        if i >= 3 { break; }\n"
             "        switch i {\n            default: { i = i + 1; continue; }\n        }\n"
             "        i = 100;\n    }\n    return i;\n}\n");
    EXPECT_TRUE(same_value(r.returned("f", {}), integer(3, 3)));
}

TEST(LoopExec, AValueWrittenThroughAPointerParameterSurvivesWidening) {
    // The caller's n follows the counter: kept at the head's [4, 4] once
    // widening starts, it would never settle and would leave the loop as 4.
    Runner r("fn bump(p: ptr<function, i32>) {\n    var i = 0;\n    loop {\n        if i >= 10 { break; }\n"
             "        i = i + 1;\n        *p = i;\n    }\n}\n"
             "fn f() -> i32 {\n    var n = 0;\n    bump(&n);\n    return n;\n}\n");
    EXPECT_TRUE(same_value(r.returned("f", {}), integer(4, kU32Max)));
    EXPECT_TRUE(r.alarms().empty());
}

TEST(LoopExec, AStateThatNeverSettlesStopsAfterEightPassesAndAlarmsOnce) {
    // A NaN magnitude bound never equals itself, so the head keeps changing
    // (the bound is on a place the bodies do not write).
    Runner r("fn f() {\n    var i = 0;\n    loop { i = 1; }\n    loop { i = 2; }\n}\n");
    const auto loops = loops_of(r.body("f"));
    ASSERT_EQ(loops.size(), 2u);
    for (const wgsl::Statement* loop : loops) {
        Frame frame;
        frame.locals = {integer(0, 0)};
        frame.place_abs_min[Place{Root{RootKind::Global, 0}, {}}] = std::nanf("");
        auto flow = r.evaluator().exec_loop(r.function("f"), loop->body, loop->continuing, loop->break_if, frame);
        ASSERT_TRUE(flow);
        EXPECT_TRUE(flow->fallthrough.empty());
    }
    const std::vector<ProofAlarm> expected = {kNoConvergence};
    EXPECT_EQ(r.alarms(), expected);
}

TEST(LoopExec, ADeepNestOfLoopsIsCutOffSoundly) {
    // Each counting loop takes six passes; seven nested would take 6^7.
    std::string source = "fn f() -> i32 {\n";
    for (int k = 0; k < 7; ++k) source += "    var i" + std::to_string(k) + " = 0;\n";
    for (int k = 0; k < 7; ++k)
        source += "    i" + std::to_string(k) + " = 0;\n    loop {\n        if i" + std::to_string(k) + " >= 100 { break; }\n        i" + std::to_string(k) +
                  " = i" + std::to_string(k) + " + 1;\n";
    for (int k = 0; k < 7; ++k) source += "    }\n";
    source += "    return i0 + i6;\n}\n";
    Runner r(source);
    Flow flow = r.run("f", {});
    ASSERT_EQ(flow.returns.size(), 1u);
    const Frame& exit = flow.returns.front().frame;
    const value::IntRange* outer = exit.locals[0].as_int();
    const value::IntRange* inner = exit.locals[6].as_int();
    ASSERT_TRUE(outer && inner);
    EXPECT_TRUE(outer->lo <= 100 && 100 <= outer->hi);
    EXPECT_TRUE(inner->lo <= 100 && 100 <= inner->hi);
    const std::vector<ProofAlarm> expected = {{1, "unsupported_ir", "loops nest too deeply to evaluate"}};
    EXPECT_EQ(r.alarms(), expected);
}

// Every loop pass and callee run copies the whole frame: beside a large
// array, a nest of loops (or a run of calls) is cut off once the scalars
// carried add up, with the same sound rule as a deep nest.
TEST(LoopExec, LoopsAndCallsBesideALargeArrayAreCutOffSoundly) {
    struct Row {
        const char* what;
        const char* body;
        const char* alarm;
        std::uint32_t causes;  // the places cut off
    };
    const Row table[] = {
        {"nested loops",
         "    var s = 0;\n    for (var i = 0; i < 10; i = i + 1) {\n        for (var j = 0; j < 10; j = j + 1) {\n"
         "            for (var k = 0; k < 10; k = k + 1) {\n                big[3] = 1.0;\n                s = s + 1;\n"
         "            }\n        }\n    }\n",
         "loops carry too much state to evaluate", 1},
        {"a run of calls",
         "    var s = 0;\n    for (var k = 0; k < 30; k = k + 1) { s = s + 1; }\n"
         "    touch10(); touch10(); touch10(); touch10(); touch10(); touch10(); touch10(); touch10();\n"
         "    s = s + i32(big[3]);\n",
         "calls carry too much state to evaluate", 2},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        Runner r(std::string("var<private> big: array<f32, 65536>;\nfn touch() {\n    big[7] = 2.0;\n}\n"
                             "fn touch10() {\n    touch(); touch(); touch(); touch(); touch();\n"
                             "    touch(); touch(); touch(); touch(); touch();\n}\nfn f() -> i32 {\n") +
                 row.body + "    return s;\n}\n");
        Flow flow = r.run("f", {});
        ASSERT_EQ(flow.returns.size(), 1u);
        const std::vector<ProofAlarm> expected = {{1, "unsupported_ir", row.alarm, row.causes}};
        EXPECT_EQ(r.alarms(), expected);
        // Whatever was cut off, the value a GPU computes is still covered.
        const value::IntRange* s = flow.returns.front().value->as_int();
        ASSERT_NE(s, nullptr);
        const std::int64_t concrete = std::string(row.what) == "nested loops" ? 1000 : 30;
        EXPECT_TRUE(s->lo <= concrete && concrete <= s->hi) << flow.returns.front().value->render();
    }
}

// An expression the front end gave no type is an internal fault of the
// run. Met only once the counter reaches the guarded value, it ends the run
// on that pass: no exit and no return survive it.
TEST(LoopExec, AFaultOnALaterPassEndsTheRunWithNoExits) {
    struct Row {
        const char* guard;
        bool fails;
    };
    // Never reached, the arm is never evaluated: only the third pass (i = 2)
    // meets the fault.
    const Row table[] = {{"i == 2u", true}, {"i == 20u", false}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.guard);
        Runner r(std::string("fn f() -> u32 {\n    var i = 0u;\n    var s = 0u;\n    loop {\n        if i >= 10u { break; }\n"
                             "        if ") + row.guard + " { s = i << 1u; }\n        i = i + 1u;\n    }\n    return s;\n}\n");
        wgsl::Function& f = r.body_mut("f");
        for (wgsl::ExpressionHandle e = 0; e < f.expressions.size(); ++e)
            if (f.expressions[e].kind == wgsl::ExpressionKind::Binary &&
                f.expressions[e].binary == wgsl::BinaryOperator::ShiftLeft)
                f.expression_types[e] = wgsl::kNoType;
        auto flow = r.evaluator().run_function(r.function("f"), {}, {}, {}, r.globals(), {});
        EXPECT_EQ(flow.ok(), !row.fails);
        if (row.fails) {
            EXPECT_NE(flow.error().message.find("has no resolved type"), std::string::npos) << flow.error().message;
        }
    }
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::loop_exec_test
