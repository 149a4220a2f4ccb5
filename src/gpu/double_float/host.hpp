// Double-float (double-word) arithmetic on the host: the mirror of the WGSL
// library src/shaders/double_float/dd.wgsl, operation for operation, so that equal
// inputs give equal bits on the host and on a device that passed the
// exactness self-test. Everything is binary32 with round-to-nearest-even;
// this library is compiled without contraction, so no multiply-add is fused
// except the explicit one of the fma product, and subnormals are kept.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::gpu::double_float {

// hi + lo, unevaluated; stored on the GPU as hi then lo.
struct DD {
    float hi = 0.0f;
    float lo = 0.0f;
};

// Three double-float components, as the WGSL include's DDVec3 (24 bytes).
struct DDVec3 {
    DD x;
    DD y;
    DD z;
};
static_assert(sizeof(DDVec3) == 24);

// Equality of both words' bit patterns (tells -0 from +0, and compares NaN).
inline bool same_bits(DD a, DD b) noexcept {
    return std::bit_cast<std::uint32_t>(a.hi) == std::bit_cast<std::uint32_t>(b.hi) &&
           std::bit_cast<std::uint32_t>(a.lo) == std::bit_cast<std::uint32_t>(b.lo);
}

// How the exact product residual is formed.
enum class TwoProdVariant : std::uint32_t { Fma = 0, Split = 1 };

// Also the harness's operation codes.
enum class DdOperation : std::uint32_t { Add = 0, Mul = 1, Div = 2, Sqrt = 3 };

// "fma" / "split".
std::string_view report_name(TwoProdVariant variant) noexcept;
// "Fma" / "Split".
std::string_view diagnostic_name(TwoProdVariant variant) noexcept;
// "two_prod_fma" / "two_prod_split": the WGSL function two_prod calls.
std::string_view product_function_name(TwoProdVariant variant) noexcept;

// "add", "mul", "div", "sqrt".
std::string_view python_name(DdOperation operation) noexcept;
// "Add", "Mul", "Div", "Sqrt".
std::string_view diagnostic_name(DdOperation operation) noexcept;
// The exact lower-case name, or nothing.
std::optional<DdOperation> operation_named(std::string_view name) noexcept;

// Relative error bounds in units of u^2 (u = 2^-24), as in the WGSL include.
inline constexpr double kAddBoundU2 = 3.0;
inline constexpr double kMulBoundU2 = 7.0;
inline constexpr double kDivBoundU2 = 15.0;
inline constexpr double kSqrtBoundU2 = 15.0;
double cited_bound_u2(DdOperation operation) noexcept;

struct ScaledOperand {
    float value = 0.0f;
    std::uint32_t shifts = 0;  // 1: value is the subnormal times 2^24
};

DD two_sum(float a, float b) noexcept;
DD quick_two_sum(float a, float b) noexcept;
ScaledOperand normalize_subnormal(float value) noexcept;
DD split_scaled(float a) noexcept;
DD two_prod_split(float a, float b) noexcept;
// The same normalisation, with a single-rounding fused multiply-add residual.
DD two_prod_fma(float a, float b) noexcept;
DD two_prod(TwoProdVariant variant, float a, float b) noexcept;
DD canonicalize_tie(DD v) noexcept;

DD dd_add(DD a, DD b) noexcept;
DD dd_sub(DD a, DD b) noexcept;
// dd_mul with two_prod bound to the variant.
DD mul_selected(TwoProdVariant variant, DD a, DD b) noexcept;
float reciprocal_refine(float x) noexcept;
// 1 - x * y^2 with split products.
DD inverse_sqrt_residual(float x, float y) noexcept;
// The refined inverse square root from a seed (see dd_inverse_sqrt_refine).
float inverse_sqrt_refine(float x, float seed) noexcept;
DD dd_div(TwoProdVariant variant, DD a, DD b) noexcept;
// Seeded with the host's correctly rounded 1 / sqrt(hi).
DD dd_sqrt(TwoProdVariant variant, DD a) noexcept;

// What the harness computes for an operation code: multiply, divide, the
// square root of a's absolute parts, and addition for 0 and every other code.
DD harness_operation(std::uint32_t op, TwoProdVariant variant, DD a, DD b) noexcept;

}  // namespace qv::gpu::double_float
