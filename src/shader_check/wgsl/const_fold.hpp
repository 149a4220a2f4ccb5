// Folding of constant scalar arithmetic for the IR's constant expressions
// (`const PI_2 = PI * 2.0;`, `2.0 / 255.0`): a literal in, a literal out.
// Abstract numbers fold at their own precision (64-bit integers, doubles),
// so a constant keeps its full value until its use gives it a type. What
// WGSL makes a shader-creation error (integer overflow, division by zero, a
// shift past the width) does not fold: the expression stays as written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::wgsl {

// Both operands of one scalar kind, except shifts, whose right operand is u32.
std::optional<Literal> fold_binary(BinaryOperator op, const Literal& left, const Literal& right);
std::optional<Literal> fold_unary(UnaryOperator op, const Literal& operand);

// Why an operation on constants of one kind that fold_binary left alone
// makes the shader invalid ("division by zero in a constant expression",
// "the constant expression overflows i32"), or None when it is only not
// folded (f16, an operator the kind lacks).
std::optional<std::string> binary_fold_refusal(BinaryOperator op, const Literal& left, const Literal& right);

// A value conversion of a concrete constant (`f32(2u)`, `u32(3.75)`,
// `bool(0)`): floats truncate towards zero, i32 and u32 keep their bits.
// None for a float outside the integer's range and for f16.
std::optional<Literal> fold_conversion(const Literal& literal, Scalar target);

// A math built-in on scalar constants of one kind (`sqrt(2.0)`,
// `clamp(x, 0, 255)`): f32 results are computed in double and rounded once.
// None for functions it does not fold and for what WGSL refuses at shader
// creation (sqrt or log of a negative, clamp with low > high, a result out of
// the kind's range), so the call stays as written.
std::optional<Literal> fold_math(MathFunction fun, std::span<const Literal> args);

// Why a math built-in on constants that fold_math left alone makes the
// shader invalid (an argument outside the function's domain, clamp's low
// above its high, a result out of range), or None when it is only not
// folded.
std::optional<std::string> math_fold_refusal(MathFunction fun, std::string_view name, std::span<const Literal> args);

// An abstract literal as the concrete scalar its use gives: an abstract
// integer becomes any integer or float kind, an abstract float a float
// kind. None when the kinds do not convert or the value is out of range.
std::optional<Literal> convert_literal(const Literal& literal, Scalar target);

}  // namespace qv::shader_check::wgsl
