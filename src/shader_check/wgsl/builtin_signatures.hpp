// The signatures of WGSL's operators and math built-ins, as the lowering
// checks them once abstract operands have taken their types: which operand
// types each operator takes, and which scalar kinds and shapes each math
// built-in's arguments may have.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shader_check/wgsl/ir_types.hpp"
#include "shader_check/wgsl/ir_vocabulary.hpp"

namespace qv::shader_check::wgsl {

// "+", "<<", "&&": the operator as WGSL writes it.
std::string_view binary_operator_symbol(BinaryOperator op) noexcept;

// A scalar with a vector and the matrix products for arithmetic, equal
// types elsewhere, shifts of integers by u32 of the same shape.
bool binary_operands_fit(const TypeArena& arena, BinaryOperator op, TypeHandle left, TypeHandle right);

// The scalar an argument of fixed integer type takes (ldexp's exponent, the
// offsets and counts of extractBits and insertBits, the packed dot products'
// operands); none for an argument that follows the first's type.
std::optional<Scalar> math_fixed_argument_scalar(MathFunction math, std::size_t index) noexcept;

// Why the arguments are outside the built-in's overloads ("sqrt takes float
// scalars or vectors, not u32"): the first argument's kind and shape, the
// others matching it, but for the scalar mix factor and refraction ratio and
// the integer arguments of ldexp, extractBits and insertBits. None when the
// call fits; the argument count is checked before.
std::optional<std::string> math_overload_fault(const TypeArena& arena, MathFunction math,
                                               std::span<const TypeHandle> args);

}  // namespace qv::shader_check::wgsl
