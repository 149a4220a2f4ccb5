// Module-scope constant expressions: literals, zero values, composes and
// splats, reached through chains of named constants. What else a constant
// initialiser may hold is not modelled here and is Opaque; no alarm is
// raised, no frame is needed. An override is not its default: the pipeline
// that compiles the module may set it to any value of its type.
#include <vector>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

// Every value a pipeline may give the override: its type's whole range (a
// bool either truth), or Opaque for a type the values do not model.
Value override_value(const shader_check::wgsl::Module& module, const shader_check::wgsl::NamedConstant& constant) {
    if (constant.type >= module.types.size()) return Value::opaque();
    auto any = Value::from_inner(module.types, constant.type, std::nullopt);
    return any ? std::move(*any) : Value::opaque();
}

// Composes nest as deep as their types; deeper than this is not a type the
// front end builds, and is not followed.
constexpr int kMaxConstantNesting = 256;

Value constant_value(const shader_check::wgsl::Module& module, shader_check::wgsl::ExpressionHandle handle, int depth) {
    const shader_check::wgsl::ExpressionArena& arena = module.constant_expressions;
    // Each step of a chain moves to another named constant; more steps than
    // there are constants means a cycle, which the front end refuses.
    for (std::size_t steps = 0; handle < arena.size() && arena[handle].kind == shader_check::wgsl::ExpressionKind::NamedConstant;
         ++steps) {
        const std::uint32_t index = arena[handle].index;
        if (steps > module.constants.size() || index >= module.constants.size()) return Value::opaque();
        const shader_check::wgsl::NamedConstant& constant = module.constants[index];
        if (constant.is_override) return override_value(module, constant);
        handle = constant.init;
    }
    if (handle >= arena.size() || depth > kMaxConstantNesting) return Value::opaque();
    const shader_check::wgsl::Expression& e = arena[handle];
    switch (e.kind) {
        case shader_check::wgsl::ExpressionKind::Literal: return literal_value(e.literal).value_or(Value::opaque());
        case shader_check::wgsl::ExpressionKind::ZeroValue:
            if (e.type >= module.types.size()) return Value::opaque();
            return Value::zero_inner(module.types, e.type);
        case shader_check::wgsl::ExpressionKind::Compose: {
            std::vector<Value> lanes;
            lanes.reserve(e.operands.size());
            for (const shader_check::wgsl::ExpressionHandle component : e.operands)
                lanes.push_back(constant_value(module, component, depth + 1));
            return Value::of_composite(std::move(lanes));
        }
        case shader_check::wgsl::ExpressionKind::Splat:
            return Value::splat(constant_value(module, e.operand, depth + 1), e.lanes);
        default: return Value::opaque();
    }
}

}  // namespace

Value Evaluator::eval_const(shader_check::wgsl::ExpressionHandle expression) const { return constant_value(*module, expression, 0); }

Value Evaluator::named_constant_value(std::uint32_t index) const {
    if (index >= module->constants.size()) return Value::opaque();
    const shader_check::wgsl::NamedConstant& constant = module->constants[index];
    if (constant.is_override) return override_value(*module, constant);
    if (constant.init == shader_check::wgsl::kNoExpression) return Value::opaque();
    return eval_const(constant.init);
}

}  // namespace qv::shader_check::verify::ir::engine
