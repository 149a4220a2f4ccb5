/*
 * Asks the evaluator for values directly: one helper picks the starting value of a global, the
 * other collects a function's named expressions and its return value. Both read the evaluator's
 * module, and the first error ends the call and is handed back in place of a result. The probe
 * adds locals to the caller's frame before it evaluates anything, so the frame can stay changed
 * even when an error is returned.
 */
#include "shader_check/verify/expression_probe.hpp"

namespace qv::shader_check::verify::ir::engine {

Result<Value, InternalError> default_global_value(const Evaluator& evaluator, std::uint32_t global) {
    const shader_check::wgsl::Module& module = *evaluator.module;
    if (global >= module.globals.size()) return unexpected(InternalError{"global out of range"});
    const shader_check::wgsl::GlobalVariable& g = module.globals[global];
    // An initialiser wins whatever the address space, and it returns before g.type is checked.
    if (g.init != shader_check::wgsl::kNoExpression) return evaluator.eval_const(g.init);
    if (g.type >= module.types.size()) return unexpected(InternalError{"global of a type not in the module"});
    switch (g.space) {
        case shader_check::wgsl::AddressSpace::Private:
        case shader_check::wgsl::AddressSpace::Workgroup:
        case shader_check::wgsl::AddressSpace::Function: return Value::zero_inner(module.types, g.type);
        case shader_check::wgsl::AddressSpace::Handle: return Value::opaque();
        default: return Value::from_inner(module.types, g.type, std::nullopt);
    }
}

Result<std::vector<ProbedValue>, InternalError> probe_expressions(Evaluator& evaluator, FunctionRef function,
                                                                  Frame& frame) {
    auto info = function.info(*evaluator.module);
    if (!info) return unexpected(info.error());
    const shader_check::wgsl::Function& f = **info;
    // Only the missing tail is filled: with 1 local in the frame and 3 in the function, locals 1
    // and 2 are appended and local 0 keeps the caller's value.
    if (frame.locals.size() < f.locals.size()) {
        for (std::size_t i = frame.locals.size(); i < f.locals.size(); ++i) {
            auto v = Value::from_inner(evaluator.module->types, f.locals[i].type, std::nullopt);
            if (!v) return unexpected(v.error());
            frame.locals.push_back(std::move(*v));
        }
    }
    std::vector<ProbedValue> out;
    for (const auto& [handle, name] : f.named_expressions) {
        auto v = evaluator.eval_expr(function, frame, handle);
        if (!v) return unexpected(v.error());
        out.push_back(ProbedValue{name, std::move(*v)});
    }
    // Looks only at statements directly in the first block; without a return that carries a value,
    // out holds just the named expressions.
    if (!f.blocks.empty())
        for (const shader_check::wgsl::Statement& s : f.blocks.front())
            if (s.kind == shader_check::wgsl::StatementKind::Return && s.value != shader_check::wgsl::kNoExpression) {
                auto v = evaluator.eval_expr(function, frame, s.value);
                if (!v) return unexpected(v.error());
                out.push_back(ProbedValue{"return", std::move(*v)});
                break;
            }
    return out;
}

}  // namespace qv::shader_check::verify::ir::engine
