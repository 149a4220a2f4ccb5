// WGSL source text through the shader front end into the verifier's
// expression evaluation: for every function of a module that lowers, its
// arguments seeded as any value of their types (floats within [-4, 4]),
// globals at their defaults, every expression evaluated in one frame in
// handle order (as statements reach them) and then, in a fresh frame, from
// the last handle down (so operands are first met through recursion), and
// the lets and returned value probed; then every function is run, its
// statements executed from the same seeds. Evaluation and runs never throw
// and never fail on a lowered module; alarms and return lines lie on lines
// of the text. The shader library's include lines are blanked first, as for
// the parser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/check.hpp"
#include "support/lowered_module.hpp"
#include "shader_check/verify/expression_probe.hpp"

namespace {

namespace engine = qv::shader_check::verify::ir::engine;
using qv::shader_check::verify::ir::Frame;
using qv::shader_check::verify::ir::value::Value;

Frame seeded_frame(const engine::Evaluator& evaluator, const qv::shader_check::wgsl::Function& f) {
    Frame frame;
    for (const qv::shader_check::wgsl::FunctionArgument& a : f.arguments) {
        auto v = Value::from_inner(evaluator.module->types, a.type, std::pair{-4.0f, 4.0f});
        QV_FUZZ_CHECK(v.ok());
        frame.arguments.push_back(std::move(*v));
    }
    for (std::uint32_t g = 0; g < evaluator.module->globals.size(); ++g) {
        auto v = engine::default_global_value(evaluator, g);
        QV_FUZZ_CHECK(v.ok());
        frame.globals.push_back(std::move(*v));
    }
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = qv::fuzz::lowered_wgsl_input(data, size);
    if (!input) return 0;
    const std::string& text = input->text;
    const qv::shader_check::wgsl::Module& module = input->module;
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    qv::shader_check::contract::EntryContract contract;
    engine::Evaluator evaluator(module, text, contract);
    for (std::uint32_t i = 0; i < module.functions.size(); ++i) {
        const qv::shader_check::wgsl::Function& f = module.functions[i];
        const auto ref = engine::FunctionRef::function(i);
        Frame forward = seeded_frame(evaluator, f);
        auto probed = engine::probe_expressions(evaluator, ref, forward);
        QV_FUZZ_CHECK(probed.ok());
        for (qv::shader_check::wgsl::ExpressionHandle h = 0; h < f.expressions.size(); ++h)
            QV_FUZZ_CHECK(evaluator.eval_expr(ref, forward, h).ok());
        Frame backward = seeded_frame(evaluator, f);
        backward.locals = forward.locals;
        for (qv::shader_check::wgsl::ExpressionHandle h = static_cast<qv::shader_check::wgsl::ExpressionHandle>(f.expressions.size()); h-- > 0;) {
            const auto v = evaluator.eval_expr(ref, backward, h);
            QV_FUZZ_CHECK(v.ok());
            QV_FUZZ_CHECK(!v->render().empty());
        }
    }
    for (const qv::shader_check::verify::ir::ProofAlarm& alarm : evaluator.alarms) QV_FUZZ_CHECK(alarm.line >= 1 && alarm.line <= lines);

    engine::Evaluator runs(module, text, contract);
    for (std::uint32_t i = 0; i < module.functions.size(); ++i) {
        Frame seeds = seeded_frame(runs, module.functions[i]);
        auto flow = runs.run_function(engine::FunctionRef::function(i), std::move(seeds.arguments), {}, {},
                                      std::move(seeds.globals), {});
        QV_FUZZ_CHECK(flow.ok());
        for (const engine::Returned& r : flow->returns) QV_FUZZ_CHECK(r.line >= 1 && r.line <= lines);
        QV_FUZZ_CHECK(flow->fallthrough.size() <= 1);
    }
    for (const qv::shader_check::verify::ir::ProofAlarm& alarm : runs.alarms) QV_FUZZ_CHECK(alarm.line >= 1 && alarm.line <= lines);
    return 0;
}
