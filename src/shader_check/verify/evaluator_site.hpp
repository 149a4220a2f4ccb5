// What the evaluator's expression files share about the expression being
// evaluated: its function, its handle and its record. Included only by the
// evaluator's own source files.
#pragma once

#include <string>

#include "shader_check/verify/evaluator.hpp"

namespace qv::verify::ir::engine {

struct Evaluator::Site {
    FunctionRef ref;
    const wgsl::Function* function = nullptr;
    wgsl::ExpressionHandle handle = 0;
    const wgsl::Expression* expression = nullptr;

};

// The IR's debug rendering of an expression, quoted by unsupported-expression
// alarms.
std::string expression_debug_text(const wgsl::TypeArena& types, const wgsl::Expression& expression);

// The value of a literal; none for the widths the evaluator does not model.
std::optional<value::Value> literal_value(const wgsl::Literal& literal);

// The cached value of an expression already evaluated in the frame.
inline const value::Value* known_value(const Frame& frame, wgsl::ExpressionHandle expression) {
    const auto found = frame.values.find(expression);
    return found == frame.values.end() ? nullptr : &found->second;
}

inline const Relation* expression_relation(const Frame& frame, wgsl::ExpressionHandle expression) {
    const auto found = frame.expr_relations.find(expression);
    return found == frame.expr_relations.end() ? nullptr : &found->second;
}

// A handle of the function's expression arena, or none when out of range.
inline const wgsl::Expression* expression_at(const wgsl::Function& function, wgsl::ExpressionHandle expression) {
    return expression < function.expressions.size() ? &function.expressions[expression] : nullptr;
}

}  // namespace qv::verify::ir::engine
