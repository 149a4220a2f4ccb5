// A loop runs pass after pass from an abstract head state until that state
// stops changing. The first passes join exactly, so a short counting loop is
// followed value by value; later heads are widened so that a bound still
// growing jumps to its threshold and the state settles. Every way out met on
// any pass (breaks, a true break-if, returns) is part of the outcome.
#include <cstdint>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::verify::ir::engine {

namespace {

// Heads of these passes are plain joins; later ones are widened.
constexpr std::uint32_t kExactLoopPasses = 4;
// Changed passes after which the loop gives up.
constexpr std::uint32_t kLastLoopPass = 8;

void append_frames(std::vector<Frame>& to, std::vector<Frame>& from) {
    for (Frame& f : from) to.push_back(std::move(f));
    from.clear();
}

}  // namespace

Result<Flow, InternalError> Evaluator::exec_loop(FunctionRef ref, wgsl::BlockHandle body, wgsl::BlockHandle continuing,
                                                 wgsl::ExpressionHandle break_if, Frame frame) {
    auto info = ref.info(*module);
    if (!info) return unexpected(info.error());
    const wgsl::Function& function = **info;
    Frame head = std::move(frame);
    std::uint32_t passes = 0;
    Flow out;
    for (;;) {
        Frame start = head;
        invalidate_block_expressions(function, start, body);
        invalidate_block_expressions(function, start, continuing);
        std::vector<Frame> starts;
        starts.push_back(std::move(start));
        auto ran_body = exec_block(ref, body, std::move(starts));
        if (!ran_body) return unexpected(ran_body.error());
        for (Returned& r : ran_body->returns) out.returns.push_back(std::move(r));
        append_frames(out.fallthrough, ran_body->breaks);
        std::vector<Frame> onward = std::move(ran_body->fallthrough);
        append_frames(onward, ran_body->continues);

        auto ran_continuing = exec_block(ref, continuing, std::move(onward));
        if (!ran_continuing) return unexpected(ran_continuing.error());
        for (Returned& r : ran_continuing->returns) out.returns.push_back(std::move(r));
        append_frames(out.fallthrough, ran_continuing->breaks);
        std::vector<Frame> back = std::move(ran_continuing->fallthrough);
        append_frames(back, ran_continuing->continues);

        if (break_if != wgsl::kNoExpression) {
            std::vector<Frame> staying;
            for (Frame& f : back) {
                auto condition = eval_expr(ref, f, break_if);
                if (!condition) return unexpected(condition.error());
                const value::Truths* truths = condition->as_bool();
                if (!truths || truths->can_true) {
                    Frame leaving = f;
                    refine_condition(ref, leaving, break_if, true);
                    out.fallthrough.push_back(std::move(leaving));
                }
                if (!truths || truths->can_false) {
                    refine_condition(ref, f, break_if, false);
                    staying.push_back(std::move(f));
                }
            }
            back = std::move(staying);
        }
        if (back.empty()) return out;

        Frame joined = std::move(back.back());
        back.pop_back();
        for (const Frame& f : back) joined.join(f);
        Frame next = passes < kExactLoopPasses ? std::move(joined) : head.widened(joined);
        if (next == head) {
            if (out.fallthrough.empty() && out.returns.empty())
                push_alarm(1, alarm_kind::kLoopWidening, "loop has no reachable exit after abstract-state convergence");
            return out;
        }
        head = std::move(next);
        if (++passes == kLastLoopPass) {
            push_alarm(1, alarm_kind::kLoopWidening, "loop abstract state did not converge after widening");
            return out;
        }
    }
}

}  // namespace qv::verify::ir::engine
