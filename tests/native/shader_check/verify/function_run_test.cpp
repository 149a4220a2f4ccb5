// Function runs: the source digest and the reviewed library, the first
// frame a run builds, and where control flow meets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "digest_hex.hpp"
#include "run_support.hpp"
#include "shader_check/verify/determinism_library.hpp"

namespace qv::shader_check::verify::ir::function_run_test {
namespace {

using namespace run_support;

using digest_text::digest_hex;

// A CR LF pair must hash like a single line feed, so a source saved with either line end has one
// digest. The two vector rows fix absolute values, while the later rows only compare the function
// with itself on the text with plain line feeds. The last row puts two pairs side by side.
TEST(SourceDigest, PublishedVectorsAndLineEnds) {
    struct Case {
        std::string_view text;
        std::uint64_t digest;
    };
    // The first two are the published 64-bit FNV-1a test vectors.
    const Case cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"a\r\nb", engine::source_digest("a\nb")},
        {"a\r\n\r\n", engine::source_digest("a\n\n")},
    };
    for (const Case& c : cases) EXPECT_EQ(digest_hex(engine::source_digest(c.text)), digest_hex(c.digest)) << c.text;
    // A carriage return that no line feed follows counts, at the end too.
    EXPECT_NE(engine::source_digest("a\r"), engine::source_digest("a"));
    // With the carriage return in the middle, this fails if the digest simply dropped each one it
    // met instead of only those before a line feed.
    EXPECT_NE(engine::source_digest("a\rb"), engine::source_digest("ab"));
}

TEST(SourceDigest, TheEmbeddedLibraryHasTheReviewedDigest) {
    const std::string_view library = engine::determinism_library();
    ASSERT_FALSE(library.empty());
    // A text that is not empty could still be the wrong one, so a known helper is looked for
    // before the digests are compared.
    EXPECT_NE(library.find("fn det_barrier("), std::string_view::npos);
    const std::uint64_t digest = engine::source_digest(library);
    EXPECT_EQ(digest, engine::kPinnedDeterminismLibraryDigest)
        << "the determinism library changed: its digest is " << digest_hex(digest) << ", the reviewed one "
        << digest_hex(engine::kPinnedDeterminismLibraryDigest) << "; review its summaries and re-pin";
}

TEST(ExpressionLine, LinesCountTheLineFeedsBeforeTheSpan) {
    Runner r("\n\n\nfn f() -> f32 { return 2.0; }\n");
    const FunctionRef f = r.function("f");
    const shader_check::wgsl::Function& body = r.body("f");
    // The next line takes the statement's value as the returned expression, which makes sense for
    // a return only, hence the assertion that stops the test here.
    ASSERT_EQ(body.blocks.front().back().kind, shader_check::wgsl::StatementKind::Return);
    const shader_check::wgsl::ExpressionHandle two = body.blocks.front().back().value;
    EXPECT_EQ(*r.evaluator().expression_line(f, two), 4u);
    EXPECT_EQ(*r.evaluator().expression_line(f, static_cast<shader_check::wgsl::ExpressionHandle>(body.expressions.size() + 5)), 1u);
}

TEST(FunctionRun, TheFirstFrameHoldsTheArgumentBoundsThatAreProved) {
    Runner r("fn f(a: f32, b: f32, c: f32, d: f32) -> f32 { return a; }");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last two lists hold one entry per argument: magnitude bounds, then norm bounds. The norm
    // bounds 0, -1 and NaN are not above zero and must leave no relation; only 0.5 does. The
    // missing magnitude bound of the third argument must leave no entry.
    Flow flow = r.run(r.function("f"), {flt(1, 2), flt(1, 2), flt(1, 2), flt(1, 2)}, {}, {0.0f, -2.0f, std::nullopt, 0.5f},
                      {0.0f, -1.0f, nan, 0.5f});
    ASSERT_EQ(flow.returns.size(), 1u);
    const Frame& frame = flow.returns.front().frame;
    const auto argument = [](std::uint64_t i) { return Place{Root{RootKind::Argument, i}, {}}; };
    // Every magnitude bound is entered, zero and negative ones too.
    EXPECT_EQ(frame.place_abs_min, (std::unordered_map<Place, float, value::PlaceHash>{
                                       {argument(0), 0.0f}, {argument(1), -2.0f}, {argument(3), 0.5f}}));
    // Only a norm bound above zero proves a non-zero norm.
    EXPECT_EQ(frame.place_relations,
              (std::unordered_map<Place, Relation, value::PlaceHash>{{argument(3), relation::NonZeroNorm{}}}));
    EXPECT_TRUE(r.alarms().empty());
}

TEST(FunctionRun, LocalsStartFromTheirInitialisersOrZero) {
    Runner r(R"(fn f(x: f32) -> vec4<f32> {
    var zero: f32;
    var pair: vec2<f32>;
    var shifted = x + 1.0;
    var twice = shifted * 2.0;
    return vec4<f32>(zero, pair.y, shifted, twice);
})");
    // With x in 1 to 2, shifted is 2 to 3 and twice, which reads shifted, is 4 to 6. The two
    // locals without an initialiser give exact zeros, also when a single lane of the vector is
    // read.
    EXPECT_TRUE(same_value(r.returned("f", {flt(1, 2)}),
                           Value::of_composite({flt(0, 0), flt(0, 0), flt(2, 3), flt(4, 6)})));
    EXPECT_TRUE(r.alarms().empty());
}

TEST(FunctionRun, ALocalWhoseInitialiserFailsIsAnyValueAndTheRunGoesOn) {
    Runner r(R"(fn f(x: f32) -> f32 {
    var broken = x + 1.0;
    var fine = x * 3.0;
    return fine;
})");
    // A handle outside the arena makes the first initialiser's evaluation
    // fail; the run must still go on with the second.
    r.body_mut("f").locals[0].init = static_cast<shader_check::wgsl::ExpressionHandle>(r.body("f").expressions.size() + 3);
    Flow flow = r.run(r.function("f"), {flt(1, 2)});
    ASSERT_EQ(flow.returns.size(), 1u);
    EXPECT_TRUE(same_value(*flow.returns.front().value, flt(3, 6)));
    // The failed local must widen to the full range. Leaving it at zero would claim a value that
    // nothing proved.
    EXPECT_TRUE(same_value(flow.returns.front().frame.locals[0], Value::of_float(Interval::full())));
}

TEST(FunctionRun, AnInitialiserReadingMemoryTakesTheValueWhereItIsDeclared) {
    // The variable's initialiser loads `a` after the store: evaluated when
    // the run starts it would see 1.0 and prove a value the shader never has.
    Runner r(R"(fn f() -> f32 {
    var a = 1.0;
    a = 5.0;
    var b = a;
    return b;
})");
    // The range is the single point 5, so a result widened to cover both 1 and 5 would fail as
    // well.
    EXPECT_TRUE(same_value(r.returned("f", {}), flt(5, 5)));
}

// Answers a marker for every function and counts the calls.
int g_summary_calls = 0;
// The arguments are ignored. Evaluating the barrier's body on 1 to 2 gives 1 to 2, so a 42 in a
// result can only have come from here.
std::optional<Value> marker_summary(const shader_check::wgsl::Module&, std::uint32_t, std::span<const Value>,
                                    std::span<const std::optional<float>>) {
    ++g_summary_calls;
    return flt(42, 42);
}

std::uint32_t line_in(std::string_view text, std::string_view needle) {
    const std::size_t at = text.find(needle);
    if (at == std::string_view::npos) throw std::runtime_error("no " + std::string(needle));
    return 1 + static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

TEST(DeterminismSummary, OnlyTheReviewedLibraryInASourceIsSummarised) {
    const std::string library(engine::determinism_library());
    const std::string entry = "\n@compute @workgroup_size(1)\nfn main() { let y = det_barrier(2.0); }\n";
    std::string changed = library;
    const std::size_t pinned = changed.find("Pinned");
    ASSERT_NE(pinned, std::string::npos);
    // Offset 5 is the last letter, so "Pinned" becomes "Pinnet". Length, line count and code stay
    // as they were, and only the digest can tell the two sources apart.
    changed[pinned + 5] = 't';  // one byte of a comment

    struct Case {
        std::string name;
        std::string source;
        bool entry_point;
        bool summarised;
    };
    // The last flag speaks of the function that is run itself. The entry point has false there
    // although its callee is summarised, and its checks leave the loop before the flag is read.
    const Case cases[] = {
        {"library", library + entry, false, true},
        {"one byte changed", changed + entry, false, false},
        {"entry point", library + entry, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runner r(c.source);
        r.evaluator().determinism_summary_for_test = marker_summary;
        // The counter is global and outlives a case, so it starts again from zero for each one.
        g_summary_calls = 0;
        const FunctionRef ref = c.entry_point ? FunctionRef::entry_point(0) : r.function("det_barrier");
        Flow flow = r.run(ref, c.entry_point ? std::vector<Value>{} : std::vector<Value>{flt(1, 2)});
        if (c.entry_point) {
            // The entry point runs; the library function it calls is summarised.
            EXPECT_EQ(g_summary_calls, 1);
            // main has no return statement: control runs off its end, which shows as one
            // fallthrough frame and no return.
            EXPECT_TRUE(flow.returns.empty());
            EXPECT_EQ(flow.fallthrough.size(), 1u);
            continue;
        }
        EXPECT_EQ(g_summary_calls, c.summarised ? 1 : 0);
        ASSERT_EQ(flow.returns.size(), 1u);
        const engine::Returned& returned = flow.returns.front();
        // The line is expected to be that of the return in the helper's body in both cases, also
        // when a summary supplied the value.
        EXPECT_EQ(returned.line, line_in(c.source, "return bitcast<f32>(bitcast<u32>(x) | det_zu);"));
        EXPECT_TRUE(same_value(*returned.value, c.summarised ? flt(42, 42) : flt(1, 2)));
        // Summarised, nothing of the body was evaluated.
        EXPECT_EQ(returned.frame.values.empty(), c.summarised);
        EXPECT_TRUE(r.alarms().empty());
    }
}

// One number goes into the locals, the values and the magnitude bounds, so a join that skips one
// of them shows. For 4 the local is 4 to 4, value 3 is 4 to 5 and the bound is 4.
Frame frame_of(float local) {
    Frame f;
    f.locals = {flt(local, local)};
    f.values = {{3u, flt(local, local + 1)}};
    f.place_abs_min = {{Place{Root{RootKind::Local, 0}, {}}, local}};
    return f;
}

void expect_same_frame(const Frame& a, const Frame& b) {
    // The sizes must agree before the loop indexes both frames. A failure here leaves this helper
    // only, and the calling test goes on.
    ASSERT_EQ(a.locals.size(), b.locals.size());
    for (std::size_t i = 0; i < a.locals.size(); ++i) EXPECT_TRUE(same_value(a.locals[i], b.locals[i]));
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.place_abs_min, b.place_abs_min);
}

TEST(Coalesce, JoinsEveryFrameInOrderIntoOne) {
    EXPECT_TRUE(Evaluator::coalesce({}).empty());
    std::vector<Frame> one;
    one.push_back(frame_of(4));
    const auto single = Evaluator::coalesce(std::move(one));
    ASSERT_EQ(single.size(), 1u);
    expect_same_frame(single.front(), frame_of(4));

    std::vector<Frame> three;
    // The largest number stands in the middle, so the expected 1 to 5 needs all the frames:
    // joining just the first and last would give 1 to 3.
    for (const float v : {1.0f, 5.0f, 3.0f}) three.push_back(frame_of(v));
    const auto joined = Evaluator::coalesce(std::move(three));
    ASSERT_EQ(joined.size(), 1u);
    Frame expected = frame_of(1);
    expected.join(frame_of(5));
    expected.join(frame_of(3));
    expect_same_frame(joined.front(), expected);
    EXPECT_TRUE(same_value(joined.front().locals[0], flt(1, 5)));
}

// Every frame carries its own number, so each check shows which list a frame came from. The nested
// fallthrough frames are appended to next behind the 0 already there, while the block's own
// fallthrough keeps only its 9.
TEST(MergeFlow, NestedFramesGoOnAndExitsJoinTheBlock) {
    Flow block;
    block.fallthrough.push_back(frame_of(9));
    block.returns.push_back(engine::Returned{frame_of(8), flt(8, 8), 2});
    Flow nested;
    nested.fallthrough.push_back(frame_of(1));
    nested.fallthrough.push_back(frame_of(2));
    nested.returns.push_back(engine::Returned{frame_of(7), flt(7, 7), 5});
    nested.breaks.push_back(frame_of(6));
    nested.continues.push_back(frame_of(5));
    std::vector<Frame> next;
    next.push_back(frame_of(0));
    Evaluator::merge_flow(block, std::move(nested), next);
    ASSERT_EQ(next.size(), 3u);
    EXPECT_TRUE(same_value(next[1].locals[0], flt(1, 1)));
    EXPECT_TRUE(same_value(next[2].locals[0], flt(2, 2)));
    ASSERT_EQ(block.fallthrough.size(), 1u);
    EXPECT_TRUE(same_value(block.fallthrough[0].locals[0], flt(9, 9)));
    ASSERT_EQ(block.returns.size(), 2u);
    // The block's earlier return stays ahead of the nested one.
    EXPECT_EQ(block.returns[0].line, 2u);
    EXPECT_EQ(block.returns[1].line, 5u);
    EXPECT_EQ(block.breaks.size(), 1u);
    EXPECT_EQ(block.continues.size(), 1u);
}

TEST(InvalidateBlockExpressions, ALoopForgetsItsBlocksAndKeepsWhatCameBefore) {
    Runner r(R"(fn f(x: f32) -> f32 {
    let before = x + 1.0;
    {
        loop {
            let inside = x * 2.0;
            if inside > 1.0 {
                let nested = x - 3.0;
            }
            switch i32(x) {
                case 0 { let in_case = x * x; }
                default {}
            }
            continuing {
                let cont = x + 5.0;
                break if cont > 0.0;
            }
        }
    }
    return before;
})");
    const shader_check::wgsl::Function& f = r.body("f");
    Frame frame;
    frame.arguments = {flt(1, 2)};
    // Each named expression is evaluated in one frame without following control flow, so all have
    // a value and a relation beforehand. Otherwise an entry missing afterwards could simply never
    // have been there.
    for (const auto& [handle, name] : f.named_expressions) {
        ASSERT_TRUE(r.evaluator().eval_expr(r.function("f"), frame, handle));
        frame.expr_relations.insert_or_assign(handle, relation::NonZeroNorm{});
    }
    // Zero stands for "not found" and the assertion after the search rejects it. The search looks
    // at the outermost statements only, where the bare braces are the one plain block.
    shader_check::wgsl::BlockHandle wrapper = 0;
    for (const shader_check::wgsl::Statement& s : f.blocks.front())
        if (s.kind == shader_check::wgsl::StatementKind::Block) wrapper = s.body;
    ASSERT_NE(wrapper, 0u);
    // The call gets the outer braces, not the loop, so it has to descend through the block, the
    // loop body, the if, the switch case and the continuing part to reach every inner let.
    r.evaluator().invalidate_block_expressions(f, frame, wrapper);
    for (const auto& [handle, name] : f.named_expressions) {
        const bool kept = name == "before";
        EXPECT_EQ(frame.values.count(handle), kept ? 1u : 0u) << name;
        EXPECT_EQ(frame.expr_relations.count(handle), kept ? 1u : 0u) << name;
    }
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::function_run_test
