/*
 * Does double-float arithmetic on the CPU, where a number is the unevaluated sum of a large float
 * hi and a small float lo. two_sum and the two_prod variants return a rounded result with its
 * rounding error. Addition, multiplication, division and square root are built from them, and
 * harness_operation picks one by number. The code depends on strict single-precision rounding to
 * nearest: reassociating or fusing the float expressions would destroy the error terms. The
 * functions share no state.
 */
#include "gpu/double_float/host.hpp"

#include <cmath>
#include <cstdlib>

namespace qv::gpu::double_float {

namespace {

std::uint32_t bits_of(float v) noexcept { return std::bit_cast<std::uint32_t>(v); }
float from_bits(std::uint32_t b) noexcept { return std::bit_cast<float>(b); }

// Tests the bits rather than comparing floats, so the answer holds even where the processor treats
// subnormals as zero.
bool is_subnormal(float v) noexcept {
    const std::uint32_t b = bits_of(v);
    return (b & 0x7f800000u) == 0u && (b & 0x007fffffu) != 0u;
}

bool is_zero(float v) noexcept { return (bits_of(v) & 0x7fffffffu) == 0u; }

// Drops the exponent, so it is meaningful for subnormals only, whose value is this integer times
// 2^-149.
std::int32_t signed_mantissa(float v) noexcept {
    const std::uint32_t b = bits_of(v);
    const auto mantissa = static_cast<std::int32_t>(b & 0x007fffffu);
    return (b & 0x80000000u) != 0u ? -mantissa : mantissa;
}

constexpr float kTwoPow100 = 1.2676506e30f;
constexpr float kTwoPowMinus100 = 7.888609e-31f;
constexpr float kTwoPowMinus28 = 3.7252903e-9f;
constexpr float kTwoPow28 = 268435456.0f;
constexpr float kTwoPowMinus24 = 5.9604645e-8f;

// The common wrapper of both products: subnormal normalisation with the
// 2^24 taken back from the other factor, and (+0, +0) for an all-zero result.
template <class Raw>
DD normalized_product(float a, float b, Raw raw) noexcept {
    const ScaledOperand sa = normalize_subnormal(a);
    const ScaledOperand sb = normalize_subnormal(b);
    float aa = sa.value;
    float bb = sb.value;
    // For a = 2^-130 and b = 2^40, a becomes 2^-106 and b becomes 2^16, and the product is still
    // 2^-90. If both are subnormal both lines run, and the true product is far too small for a
    // float anyway.
    if (sa.shifts > 0) bb = bb * kTwoPowMinus24;
    if (sb.shifts > 0) aa = aa * kTwoPowMinus24;
    const DD result = raw(aa, bb);
    // Negative zero compares equal to zero, so this also clears the sign.
    if (result.hi == 0.0f && result.lo == 0.0f) return DD{0.0f, 0.0f};
    return result;
}

// Dekker's product: the halves multiply without rounding, and hi is subtracted from the largest
// partial product first. Adding the rest in falling order keeps the intermediate sums exact unless
// something underflows; another order could round.
DD two_prod_split_raw(float a, float b) noexcept {
    const float hi = a * b;
    const DD sa = split_scaled(a);
    const DD sb = split_scaled(b);
    const float e0 = sa.hi * sb.hi - hi;
    const float e1 = e0 + sa.hi * sb.lo;
    const float e2 = e1 + sa.lo * sb.hi;
    const float lo = e2 + sa.lo * sb.lo;
    return DD{hi, lo};
}

DD two_prod_fma_raw(float a, float b) noexcept {
    const float hi = a * b;
    // fma rounds once, after the subtraction, so it yields the exact error of hi unless that
    // underflows.
    return DD{hi, std::fma(a, b, -hi)};
}

// p must be the product of a.hi and b.hi. The term a.lo * b.lo is left out: with each low part at
// most 2^-24 of its high part, it is about 2^-48 of the result.
DD mul_with(DD a, DD b, DD p) noexcept {
    const float cross0 = a.hi * b.lo;
    const float cross1 = a.lo * b.hi;
    const float correction = (p.lo + cross0) + cross1;
    return quick_two_sum(p.hi, correction);
}

DD mul_split_fixed(DD a, DD b) noexcept { return mul_with(a, b, two_prod_split(a.hi, b.hi)); }

// Compares magnitudes, high part first; the low part decides only when the high parts tie.
bool residual_better(DD c, DD best) noexcept {
    return std::fabs(c.hi) < std::fabs(best.hi) ||
           (std::fabs(c.hi) == std::fabs(best.hi) && std::fabs(c.lo) < std::fabs(best.lo));
}

bool residual_equal(DD c, DD best) noexcept { return c.hi == best.hi && c.lo == best.lo; }

}  // namespace

std::string_view report_name(TwoProdVariant variant) noexcept {
    return variant == TwoProdVariant::Fma ? "fma" : "split";
}

std::string_view diagnostic_name(TwoProdVariant variant) noexcept {
    return variant == TwoProdVariant::Fma ? "Fma" : "Split";
}

std::string_view product_function_name(TwoProdVariant variant) noexcept {
    return variant == TwoProdVariant::Fma ? "two_prod_fma" : "two_prod_split";
}

std::string_view python_name(DdOperation operation) noexcept {
    switch (operation) {
        case DdOperation::Add: return "add";
        case DdOperation::Mul: return "mul";
        case DdOperation::Div: return "div";
        case DdOperation::Sqrt: return "sqrt";
    }
    return "add";
}

std::string_view diagnostic_name(DdOperation operation) noexcept {
    switch (operation) {
        case DdOperation::Add: return "Add";
        case DdOperation::Mul: return "Mul";
        case DdOperation::Div: return "Div";
        case DdOperation::Sqrt: return "Sqrt";
    }
    return "Add";
}

// Searches through python_name, so names and lookup cannot drift apart. The match is
// case-sensitive: "add" is found, "Add" is not. A new operation must be added to this list too.
std::optional<DdOperation> operation_named(std::string_view name) noexcept {
    for (DdOperation op : {DdOperation::Add, DdOperation::Mul, DdOperation::Div, DdOperation::Sqrt}) {
        if (python_name(op) == name) return op;
    }
    return std::nullopt;
}

double cited_bound_u2(DdOperation operation) noexcept {
    switch (operation) {
        case DdOperation::Add: return kAddBoundU2;
        case DdOperation::Mul: return kMulBoundU2;
        case DdOperation::Div: return kDivBoundU2;
        case DdOperation::Sqrt: return kSqrtBoundU2;
    }
    return kAddBoundU2;
}

DD two_sum(float a, float b) noexcept {
    const bool a_sub = is_subnormal(a);
    const bool b_sub = is_subnormal(b);
    if (a_sub || b_sub) {
        if (a_sub && b_sub) {
            // Two subnormals share one scale, so their mantissas add as integers without error: 5
            // and -3 give 2, that is 2 * 2^-149.
            const std::int32_t total = signed_mantissa(a) + signed_mantissa(b);
            if (total == 0) return DD{0.0f, 0.0f};
            const std::uint32_t sign = total < 0 ? 0x80000000u : 0u;
            // A total of 2^23 or more spills into the exponent field, which is the right encoding
            // of the normal number it has become.
            return DD{from_bits(sign | static_cast<std::uint32_t>(std::abs(total))), 0.0f};
        }
        if (a_sub && is_zero(b)) return DD{a, 0.0f};
        if (b_sub && is_zero(a)) return DD{b, 0.0f};
        // A normal and a subnormal are simply paired, larger first. The pair is their exact sum,
        // and no float operation touches the subnormal.
        if (a_sub) return DD{b, a};
        return DD{a, b};
    }
    // Works whichever operand is larger. For 16777216 and 1, hi rounds to 16777216, b_virtual is
    // 0, and the lost 1 comes back as lo.
    const float hi = a + b;
    const float b_virtual = hi - a;
    const float a_virtual = hi - b_virtual;
    const float b_roundoff = b - b_virtual;
    const float a_roundoff = a - a_virtual;
    return DD{hi, a_roundoff + b_roundoff};
}

// Needs a to be zero or at least as large as b in magnitude. With a = 1 and b = 33554432 it
// returns lo = 0 and the 1 is lost, where two_sum would keep it.
DD quick_two_sum(float a, float b) noexcept {
    const float hi = a + b;
    return DD{hi, b - (hi - a)};
}

// Multiplies a subnormal by 2^24 using bit operations alone. The smallest one, 2^-149, has leading
// = 0 and shift = 23; its exponent field becomes 2, which is 2^-125. Zero and normal values return
// unchanged with shifts 0, so callers can test shifts to see whether the factor was applied.
ScaledOperand normalize_subnormal(float value) noexcept {
    const std::uint32_t b = bits_of(value);
    const std::uint32_t mantissa = b & 0x007fffffu;
    if (mantissa == 0u || (b & 0x7f800000u) != 0u) return ScaledOperand{value, 0};
    const auto leading = static_cast<std::uint32_t>(31 - std::countl_zero(mantissa));
    const std::uint32_t shift = 23u - leading;
    const std::uint32_t scaled = (b & 0x80000000u) | ((leading + 2u) << 23u) | ((mantissa << shift) & 0x007fffffu);
    return ScaledOperand{from_bits(scaled), 1};
}

// Splits a 24-bit float into two halves short enough for their products to be exact. 4097 is 2^12
// + 1, and splitting the value 4097 itself gives 4096 and 1. Very large inputs are scaled down
// first so that the multiplication cannot overflow, very small ones up so that the low half is not
// lost. Both scales are powers of two, so undoing them is exact.
DD split_scaled(float a) noexcept {
    const float magnitude = std::fabs(a);
    float scaled = a;
    float undo = 1.0f;
    if (magnitude > kTwoPow100) {
        scaled = a * kTwoPowMinus28;
        undo = kTwoPow28;
    } else if (magnitude != 0.0f && magnitude < kTwoPowMinus100) {
        scaled = a * kTwoPow28;
        undo = kTwoPowMinus28;
    }
    const float c = 4097.0f * scaled;
    const float hi = c - (c - scaled);
    const float lo = scaled - hi;
    return DD{hi * undo, lo * undo};
}

DD two_prod_split(float a, float b) noexcept { return normalized_product(a, b, two_prod_split_raw); }

DD two_prod_fma(float a, float b) noexcept { return normalized_product(a, b, two_prod_fma_raw); }

DD two_prod(TwoProdVariant variant, float a, float b) noexcept {
    return variant == TwoProdVariant::Fma ? two_prod_fma(a, b) : two_prod_split(a, b);
}

// Gives a value lying halfway between two floats one fixed form, with an even hi. For hi = 1 +
// 2^-23 and lo = 2^-24, hi moves up to 1 + 2^-22 and lo becomes -2^-24, the same sum.
DD canonicalize_tie(DD v) noexcept {
    const std::uint32_t b = bits_of(v.hi);
    const std::uint32_t biased = (b >> 23u) & 0xffu;
    // With a biased exponent of 24 or less, the half unit computed below would not be a normal
    // float.
    if (biased <= 24u || (b & 1u) == 0u) return v;
    const std::uint32_t half_bits = (biased - 24u) << 23u;
    const std::uint32_t lo_bits = bits_of(std::fabs(v.lo));
    // Also accepts a lo one bit pattern below the half; there the sum moves by two units in the
    // last place of lo.
    if (lo_bits > half_bits || half_bits - lo_bits > 1u) return v;
    // True when lo points away from zero as seen from hi. Adding 1 to the bits grows the magnitude
    // for either sign.
    const bool increment = (v.lo > 0.0f) != (v.hi < 0.0f);
    return DD{from_bits(increment ? b + 1u : b - 1u), -v.lo};
}

// The low parts get their own two_sum instead of a plain addition, which keeps the error small
// when the high parts nearly cancel.
DD dd_add(DD a, DD b) noexcept {
    const DD s = two_sum(a.hi, b.hi);
    const DD t = two_sum(a.lo, b.lo);
    const DD m = quick_two_sum(s.hi, s.lo + t.hi);
    return quick_two_sum(m.hi, m.lo + t.lo);
}

DD dd_sub(DD a, DD b) noexcept { return dd_add(a, DD{-b.hi, -b.lo}); }

DD mul_selected(TwoProdVariant variant, DD a, DD b) noexcept {
    return mul_with(a, b, two_prod(variant, a.hi, b.hi));
}

float reciprocal_refine(float x) noexcept {
    const float ax = std::fabs(x);
    // Subtracting the bits from a constant negates the exponent and gives a rough 1/x without a
    // division. Each Newton step squares the relative error, so 0.1 becomes 0.01 and then 0.0001.
    // The sign is put back at the end.
    float y = from_bits(0x7ef311c3u - bits_of(ax));
    for (int i = 0; i < 4; ++i) y = y * (2.0f - ax * y);
    return x < 0.0f ? -y : y;
}

// Computes 1 - x*y*y in double-float, since in one float nearly everything would cancel. It always
// uses the split product, so the choice of inverse root does not depend on the variant.
DD inverse_sqrt_residual(float x, float y) noexcept {
    const DD yy = mul_split_fixed(DD{y, 0.0f}, DD{y, 0.0f});
    const DD xyy = mul_split_fixed(DD{x, 0.0f}, yy);
    return dd_sub(DD{1.0f, 0.0f}, xyy);
}

float inverse_sqrt_refine(float x, float seed) noexcept {
    const float half_x = 0.5f * x;
    float y = seed;
    for (int i = 0; i < 4; ++i) y = y * (1.5f - half_x * (y * y));
    float best = y;
    DD best_residual = inverse_sqrt_residual(x, y);
    const std::uint32_t b = bits_of(y);
    // For a positive y these are the neighbouring floats. The one with the smallest residual wins,
    // and an exact tie goes to the smaller bit pattern, so the outcome does not hang on the order
    // tried.
    for (std::uint32_t candidate_bits : {b - 1u, b + 1u}) {
        const float candidate = from_bits(candidate_bits);
        const DD residual = inverse_sqrt_residual(x, candidate);
        const bool smaller = candidate_bits < bits_of(best);
        if (residual_better(residual, best_residual) || (residual_equal(residual, best_residual) && smaller)) {
            best = candidate;
            best_residual = residual;
        }
    }
    return best;
}

// Long division with one reciprocal: a first quotient, then two corrections, each from the
// remainder a - b * quotient multiplied by the same r.
DD dd_div(TwoProdVariant variant, DD a, DD b) noexcept {
    const float r = reciprocal_refine(b.hi);
    const DD q{a.hi * r, 0.0f};
    const DD rem = dd_sub(a, mul_selected(variant, b, q));
    const float q_lo = (rem.hi + rem.lo) * r;
    const DD first = dd_add(q, DD{q_lo, 0.0f});
    const DD rem2 = dd_sub(a, mul_selected(variant, b, first));
    const float final_lo = (rem2.hi + rem2.lo) * r;
    return dd_add(first, DD{final_lo, 0.0f});
}

DD dd_sqrt(TwoProdVariant variant, DD a) noexcept {
    // Leaves before 1 / sqrt(0) gives infinity, which times zero would be NaN.
    if (a.hi == 0.0f) return DD{0.0f, 0.0f};
    const float inverse = inverse_sqrt_refine(a.hi, 1.0f / std::sqrt(a.hi));
    const DD root{a.hi * inverse, 0.0f};
    const DD remainder = dd_sub(a, mul_selected(variant, root, root));
    const float root_lo = (remainder.hi + remainder.lo) * reciprocal_refine(2.0f * root.hi);
    const DD first = dd_add(root, DD{root_lo, 0.0f});
    // Drops the low part found so far and derives it again from hi alone, so small differences in
    // the first correction vanish once hi agrees.
    const DD canonical_root{first.hi, 0.0f};
    const DD canonical_remainder = dd_sub(a, mul_selected(variant, canonical_root, canonical_root));
    const float canonical_lo =
        (canonical_remainder.hi + canonical_remainder.lo) * reciprocal_refine(2.0f * first.hi);
    return canonicalize_tie(dd_add(canonical_root, DD{canonical_lo, 0.0f}));
}

// 0 and numbers above 3 mean addition. The square root ignores b and strips the sign of each part
// separately, so (4, -2^-24) is rooted as 4 + 2^-24.
DD harness_operation(std::uint32_t op, TwoProdVariant variant, DD a, DD b) noexcept {
    switch (op) {
        case 1: return mul_selected(variant, a, b);
        case 2: return dd_div(variant, a, b);
        case 3: return dd_sqrt(variant, DD{std::fabs(a.hi), std::fabs(a.lo)});
        default: return dd_add(a, b);
    }
}

}  // namespace qv::gpu::double_float
