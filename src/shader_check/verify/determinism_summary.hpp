// What the verifier knows of the determinism helper library's functions
// without running them: the optimisation barrier every helper routes its
// intermediate results through, the three bit-trick and product kernels
// recognised by the shape of their bodies, and the results of the named
// helpers for given argument values. Pure functions; none records an alarm.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "shader_check/verify/value.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::verify::ir::engine {

enum class KernelKind : std::uint8_t { Reciprocal = 0, InverseSqrt = 1, Dot = 2, None = 255 };

// True when the expression reaches the library's private "det_zu" global
// through compositions, index steps, splats, unary operators and loads.
bool references_det_zu_global(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                              shader_check::wgsl::ExpressionHandle expression);

// A one-argument function that only round-trips its argument's bits,
// optionally OR-ed with "det_zu" (the identity at run time that no
// compiler can see through).
bool is_bitcast_barrier(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function);

// The kernel the function's body is, whatever its name.
KernelKind deterministic_kernel_kind(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function);

// The result ranges of the bit-trick reciprocal (given the argument's
// known minimum magnitude, if any) and inverse square root; nothing when
// the argument is not a finite float range the kernel is bounded on.
std::optional<domain::Interval> deterministic_rcp_interval(const value::Value& v, std::optional<float> min_abs);
std::optional<domain::Interval> deterministic_inverse_sqrt_interval(const value::Value& v);

// The result of a library function whose body is that kernel: the
// reciprocal and inverse square root ranges of the first argument, the
// interval dot product of the first two.
std::optional<value::Value> kernel_value(KernelKind kind, std::span<const value::Value> arguments,
                                         std::span<const std::optional<float>> argument_min_abs);

// The result of a named library helper for these arguments, or nothing
// when its rule does not apply (the body is then interpreted). Kernels are
// not answered here.
std::optional<value::Value> library_helper_by_name(const shader_check::wgsl::Function& function,
                                                   std::span<const value::Value> arguments,
                                                   std::span<const std::optional<float>> argument_min_abs);
// The same where the evaluator applies it: an approximation only for
// arguments inside the box of the helper's contract entry.
std::optional<value::Value> library_helper_in_its_box(const shader_check::wgsl::Function& function,
                                                      std::span<const value::Value> arguments,
                                                      std::span<const std::optional<float>> argument_min_abs);

}  // namespace qv::shader_check::verify::ir::engine
