// What the evaluator's expression files share about the expression being
// evaluated: its function, its handle and its record. Included only by the
// evaluator's own source files.
#pragma once

#include <string>

#include "shader_check/verify/evaluator.hpp"

namespace qv::shader_check::verify::ir::engine {

struct Evaluator::Site {
    FunctionRef ref;
    const shader_check::wgsl::Function* function = nullptr;
    shader_check::wgsl::ExpressionHandle handle = 0;
    const shader_check::wgsl::Expression* expression = nullptr;

};

// The IR's debug rendering of an expression, quoted by unsupported-expression
// alarms.
std::string expression_debug_text(const shader_check::wgsl::TypeArena& types, const shader_check::wgsl::Expression& expression);

// The value of a literal; none for the widths the evaluator does not model.
std::optional<value::Value> literal_value(const shader_check::wgsl::Literal& literal);

// The cached value of an expression already evaluated in the frame.
inline const value::Value* known_value(const Frame& frame, shader_check::wgsl::ExpressionHandle expression) {
    return frame.values.find(expression);
}

inline const Relation* expression_relation(const Frame& frame, shader_check::wgsl::ExpressionHandle expression) {
    return frame.expr_relations.find(expression);
}

// A handle of the function's expression arena, or none when out of range.
inline const shader_check::wgsl::Expression* expression_at(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression) {
    return expression < function.expressions.size() ? &function.expressions[expression] : nullptr;
}

}  // namespace qv::shader_check::verify::ir::engine

namespace qv::shader_check::verify::ir::engine {

// The IR's debug rendering of a statement, quoted by unsupported-statement
// alarms: "RayQuery { query: [3] }".
std::string statement_debug_text(const shader_check::wgsl::Statement& statement);

// A name in double quotes, a backslash before an inner quote or backslash.
std::string debug_quoted(std::string_view name);

// True when the expression's value depends on what the frame's memory
// holds when it is evaluated (a load, a call or atomic result, an image
// read), anywhere among its operands.
bool reads_frame_state(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression);

}  // namespace qv::shader_check::verify::ir::engine

namespace qv::shader_check::verify::ir::engine {

// A value of the same shape whose every number may be anything: what a
// slot holds after an unknown write when its declared type is not at hand.
value::Value unconstrained_shape(const value::Value& v);
// Memory a shader may write: private, workgroup, writable storage and
// storage textures.
bool writable_global(const shader_check::wgsl::GlobalVariable& global);
// Facts recorded on memory that overlaps a place just written no longer
// hold: its relations, magnitudes and roots are forgotten.
void forget_place_facts(Frame& frame, const value::Place& written);
// A variable declared with this expression as its initialiser holds the
// expression's value from where it is evaluated (or its statement gives it
// a value) on.
void take_initialiser(const shader_check::wgsl::Function& function, Frame& frame, shader_check::wgsl::ExpressionHandle expression);

}  // namespace qv::shader_check::verify::ir::engine
