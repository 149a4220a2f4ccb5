// Transfer functions between the plain interval arithmetic and the
// summaries of the determinism helper library: the vector rules the library
// helpers are answered by (cross products, squared norms, distances,
// chained products, square roots, reciprocals and divisions through the
// bit-trick kernel, fused multiply-add and mix) and a range test on lanes.
// Pure functions of their arguments; none records an alarm. No value means
// the rule does not apply and the caller interprets the code instead.
#pragma once

#include <optional>
#include <span>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::engine {

// The cross product of the first two arguments, both three float lanes.
std::optional<value::Value> cross_value(std::span<const value::Value> arguments);
// The sum of the squares of a composite's float members, from zero in
// member order; no value for a lone float.
std::optional<value::Value> squared_norm(const value::Value& v);
// The distance between the first two arguments' lanes; no value when the
// sum of the squared differences may be NaN or infinite.
std::optional<value::Value> distance_value(std::span<const value::Value> arguments);
// The product of every argument in order (scalars, vectors, matrices).
std::optional<value::Value> mul_chain_value(std::span<const value::Value> arguments);
// The library's square root, which gives 0 at and below 0: the root of
// [0, max(hi, 0)] of a finite float.
std::optional<value::Value> sqrt_like_value(const value::Value& v);
// The bit-trick reciprocal of every lane of the first argument, without a
// bound on the lanes' magnitude.
std::optional<value::Value> vector_rcp_value(std::span<const value::Value> arguments);
// The first argument times the bit-trick reciprocal of the second, whose
// lanes all take the second argument's magnitude bound.
std::optional<value::Value> vector_div_value(std::span<const value::Value> arguments,
                                             std::span<const std::optional<float>> argument_min_abs);
// fma(a, b, c) and mix(x, y, t) of the first three arguments lane by lane.
std::optional<value::Value> fma_value(std::span<const value::Value> arguments);
std::optional<value::Value> mix_value(std::span<const value::Value> arguments);
// Every float lane's finite bounds lie in [lo, hi]. The NaN and infinity
// flags are not read: a caller that needs a finite value tests that apart.
bool lanes_within(const value::Value& v, float lo, float hi);

}  // namespace qv::shader_check::verify::ir::engine
