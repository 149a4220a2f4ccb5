// Value operations the expression evaluator builds on: the math built-ins
// it models, conversions, comparisons, products, the budget cap and small
// tests on values. Pure functions of their arguments; "no value" means the
// operation does not apply to those operands and the caller falls back.
#pragma once

#include <optional>
#include <vector>

#include "shader_check/verify/relation.hpp"
#include "shader_check/verify/value.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::verify::ir::ops {

using domain::Interval;
using value::Value;

// The math built-ins the evaluator models, from their arguments' values:
// lane-wise float rules, the whole-vector rules (dot, cross, distance,
// length, normalize, reflect), the fixed ranges of step and smoothstep and
// the integer min/max/clamp. No value for a built-in it does not model, a
// missing argument, or arguments of kinds the built-in's rule does not take.
std::optional<Value> eval_math(shader_check::wgsl::MathFunction fun, const Value& a, const std::optional<Value>& b,
                               const std::optional<Value>& c);
// The intervals of a float scalar, or of a composite whose members are all
// float scalars (an empty composite has none); no value for anything else.
std::optional<std::vector<Interval>> float_lanes(const Value& v);
// The bound of a derivative per float lane; Opaque for a value that is not
// float.
Value derivative_value(const Value& v);
// The shape of the first value with every float lane replaced; a value that
// is not a composite becomes one float.
Value shape_like_float(const Value& shape, const Interval& interval);
// Numeric conversion lane by lane to the target scalar.
Value convert_value(const Value& v, shader_check::wgsl::Scalar target);
// Bit reinterpretation lane by lane: non-negative finite floats and their
// patterns keep their order; any other lane may be any value of the target.
Value bitcast_value(const Value& v, shader_check::wgsl::Scalar target);
// isNan / isInf of a float: each outcome where some value of the lane gives
// it. all / any and every other operand: both outcomes.
Value eval_relational(shader_check::wgsl::RelationalFunction fun, const Value& v);
// Integer division, remainder, bitwise operators and shifts by a known
// operand (or with a zero one); none where nothing narrower is known.
std::optional<Value> eval_int_binary(const Value& left, const Value& right, shader_check::wgsl::BinaryOperator op);
// Integer clamp, lane by lane for vectors of equal length:
// min(max(x, low), high); none for mixed shapes.
std::optional<Value> ternary_int(const Value& x, const Value& low, const Value& high);
// Float products lane by lane (a scalar broadcast), or a matrix times a
// vector; none for a vector times a matrix or a matrix times a matrix.
std::optional<Value> multiply_values(const Value& left, const Value& right);

}  // namespace qv::shader_check::verify::ir::ops

namespace qv::shader_check::verify::ir::engine {

// A GPU's 32-bit integer arithmetic wraps around: a lane whose range leaves
// the scalar's range may hold any value of the scalar.
value::Value wrap_to_type(value::Value v, shader_check::wgsl::Scalar scalar);

// Interval comparison of two integer scalars or two float scalars; any
// other pair may be both true and false.
value::Value compare_values(const value::Value& left, const value::Value& right, shader_check::wgsl::BinaryOperator op);
// Float quotient lane by lane; a known lower bound of the divisor's
// magnitude splits a divisor range that reaches zero into the parts beyond
// the bound. No value for operands that are not float scalars or composites
// of them.
std::optional<value::Value> divide_values(const value::Value& left, const value::Value& right,
                                          std::optional<float> divisor_magnitude);

}  // namespace qv::shader_check::verify::ir::engine

namespace qv::shader_check::verify::ir::expr {

// For a budget relation, every float lane bounded to [0, maximum] with its
// NaN and infinity flags cleared (a lane with nothing finite inside that
// range is kept); any other value or relation unchanged.
value::Value cap_budget(const value::Value& v, const Relation& relation);
// Every lane is exactly 1 (a float [1, 1] whatever its flags, or an
// integer { 1, 1 }).
bool is_uniform_one(const value::Value& v);
// The single finite float every lane holds, if there is one.
std::optional<float> uniform_float_constant(const value::Value& v);
// The square of every float lane.
std::optional<value::Value> square_value(const value::Value& v);

}  // namespace qv::shader_check::verify::ir::expr
