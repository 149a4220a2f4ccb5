/*
 * Makes the operand pairs that the host and the GPU harness both compute on, and scores the GPU's
 * answers. Pairs are pure functions of phase, index and operation, so nothing but the index has to
 * be shared with the shader; any change to a constant, a shift or the order of steps here must be
 * made in the WGSL too, or the two sides work on different inputs. phase_pair picks the generator,
 * reference_value gives the binary64 answer for the pair, and ProofTally::add folds one result
 * into the running counts.
 */
#include "gpu/double_float/operands.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace qv::gpu::double_float {

namespace {

// Every pattern passed in has its low 23 bits clear and every m is below 2^23, so the OR fills in
// the mantissa and leaves sign and exponent alone.
float bits_or(std::uint32_t pattern, std::uint32_t m) noexcept { return std::bit_cast<float>(pattern | m); }

constexpr std::uint32_t kCanaryBits[9][2] = {
    {0x3f800000u, 0x33800000u},  // 1 and 2^-24
    {0x3f800000u, 0xbf800000u},  // 1 and -1
    {0x007fffffu, 0x00000001u},  // largest and smallest subnormal
    {0x7e801234u, 0x00804321u},  // huge normal and tiny normal
    {0x00012345u, 0x5d123456u},  // subnormal and large normal
    {0xfd554321u, 0x01800123u},  // huge negative and tiny normal
    {0x3f800001u, 0x3f7fffffu},  // 1 + 2^-23 and 1 - 2^-24
    {0x4640e600u, 0xc640e300u},  // 12345.5 and -12344.75
    {0x00000000u, 0x80000000u},  // +0 and -0
};

}  // namespace

// Unsigned arithmetic wraps modulo 2^32, which the shader's u32 also does, so both sides get the
// same hash.
std::uint32_t mix32(std::uint32_t value) noexcept {
    std::uint32_t x = value + 0x9e3779b9u;
    x = (x ^ (x >> 16u)) * 0x85ebca6bu;
    x = (x ^ (x >> 13u)) * 0xc2b2ae35u;
    return x ^ (x >> 16u);
}

float normal_from_bits(std::uint32_t state, std::int32_t exponent) noexcept {
    const std::uint32_t sign = (state & 1u) << 31u;
    const std::uint32_t mantissa = (state >> 1u) & 0x007fffffu;
    // The clamp keeps the biased exponent off 0 (zero and subnormals) and 255 (infinity and NaN).
    // An exponent of -127 would give 0 and becomes 1; 128 would give 255 and becomes 254.
    const auto biased = static_cast<std::uint32_t>(std::clamp(exponent + 127, 1, 254));
    return std::bit_cast<float>(sign | (biased << 23u) | mantissa);
}

OperandPair generated_pair(std::uint32_t index, std::uint32_t op) noexcept {
    // Each index owns four consecutive hash inputs: index 1 uses 4 to 7. The multiplication wraps
    // at index 2^30, from where the pairs repeat.
    const std::uint32_t s0 = mix32(4u * index);
    const std::uint32_t s1 = mix32(4u * index + 1u);
    const std::uint32_t s2 = mix32(4u * index + 2u);
    const std::uint32_t s3 = mix32(4u * index + 3u);
    // The remainder is 0 to 120, so the exponent runs from -60 to 60.
    const std::int32_t exponent_a = static_cast<std::int32_t>(s0 % 121u) - 60;
    std::int32_t exponent_b = static_cast<std::int32_t>(s1 % 121u) - 60;
    if (op == 1u) {
        // Opposite exponents hold the product of the high words between 1 and 4 in magnitude, far
        // from overflow and underflow.
        exponent_b = -exponent_a;
    } else if (op == 2u) {
        exponent_b = exponent_a + static_cast<std::int32_t>(s1 % 7u) - 3;
    }
    const float a_hi = normal_from_bits(s0, exponent_a);
    float b_hi = normal_from_bits(s1, exponent_b);
    // An exponent 25 lower puts the low word under half a unit in the last place of the high word.
    // quick_two_sum at the end settles the remaining cases, such as a high word that is an exact
    // power of two.
    const float a_lo = normal_from_bits(s2, exponent_a - 25);
    float b_lo = normal_from_bits(s3, exponent_b - 25);
    if (op == 0u && index % 4u == 0u) {
        b_hi = -a_hi;
        // The high words cancel exactly and the low words nearly so. The added term is one to two
        // units in the last place of a_lo, so it survives the rounding and leaves a sum near
        // 2^(exponent_a - 48).
        b_lo = -a_lo + normal_from_bits(s3, exponent_a - 48);
    }
    return OperandPair{quick_two_sum(a_hi, a_lo), quick_two_sum(b_hi, b_lo)};
}

OperandPair adversarial_pair(std::uint32_t index) noexcept {
    const std::uint32_t salt = mix32(index);
    // All four mantissas are the same hash shifted by 0 to 3 bits, so they are related, not
    // independent. The mask keeps them out of the exponent field.
    const std::uint32_t m0 = salt & 0x007fffffu;
    const std::uint32_t m1 = (salt >> 1u) & 0x007fffffu;
    const std::uint32_t m2 = (salt >> 2u) & 0x007fffffu;
    const std::uint32_t m3 = (salt >> 3u) & 0x007fffffu;
    switch (index & 7u) {
        case 0:
            return {{1.0f, bits_or(0x33800000u, m0)}, {-1.0f, bits_or(0x33000000u, m0)}};
        case 1:
            return {{bits_or(0x58800000u, m0), 1.0f}, {bits_or(0x26800000u, m1), bits_or(0x1a000000u, m0)}};
        case 2:
            return {{bits_or(0x2b800000u, m0), bits_or(0x1f000000u, m0)}, {2.0f, bits_or(0x33800000u, 0)}};
        case 3:
            return {{bits_or(0x5e000000u, m0), bits_or(0x51800000u, m0)},
                    {bits_or(0x20000000u, m2), bits_or(0x13800000u, m0)}};
        case 4: {
            // The same h with both signs makes the high words cancel exactly, leaving the sum to
            // the low words alone.
            const float h = bits_or(0x3f800000u, m0);
            return {{h, bits_or(0x33000000u, m1)}, {-h, bits_or(0x32800000u, m2)}};
        }
        case 5:
            return {{bits_or(0x58800000u, m0), bits_or(0x4c000000u, m1)},
                    {bits_or(0x26800000u, m2), bits_or(0x1a000000u, m3)}};
        case 6:
            return {{bits_or(0x3f000000u, m0), bits_or(0x32800000u, m1)},
                    {bits_or(0x3f800000u, m2), -bits_or(0x33000000u, m3)}};
        default:
            return {{-bits_or(0x4f000000u, m0), bits_or(0x42000000u, m1)},
                    {bits_or(0x2f000000u, m2), bits_or(0x23000000u, m3)}};
    }
}

std::pair<float, float> canary_pair(std::uint32_t index) noexcept {
    // Guards the nine-row table; the self-test's tenth canary, index 9, takes this branch.
    if (index >= 9u) return {-0.0f, 0.0f};
    return {std::bit_cast<float>(kCanaryBits[index][0]), std::bit_cast<float>(kCanaryBits[index][1])};
}

OperandPair phase_pair(std::uint32_t phase, std::uint32_t index, std::uint32_t op) noexcept {
    if (phase == kCanaryPhase) {
        const auto [a, b] = canary_pair(index);
        return {{a, 0.0f}, {b, 0.0f}};
    }
    return phase == kGeneratedPhase ? generated_pair(index, op) : adversarial_pair(index);
}

double reference_value(DdOperation operation, const OperandPair& pair) noexcept {
    const double a = static_cast<double>(pair.a.hi) + static_cast<double>(pair.a.lo);
    const double b = static_cast<double>(pair.b.hi) + static_cast<double>(pair.b.lo);
    switch (operation) {
        case DdOperation::Add: return a + b;
        case DdOperation::Mul: return a * b;
        case DdOperation::Div: return a / b;
        case DdOperation::Sqrt:
            // A zero high word gives 0 whatever the low word holds. Otherwise the absolute parts
            // are summed, as harness_operation does for its square root.
            if (pair.a.hi == 0.0f) return 0.0;
            return std::sqrt(std::fabs(static_cast<double>(pair.a.hi)) + std::fabs(static_cast<double>(pair.a.lo)));
    }
    // Reached only by a value outside the enumerators, which counts as addition just as in
    // harness_operation.
    return a + b;
}

void ProofTally::add(DD gpu, DD host, double reference) noexcept {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (!std::isfinite(gpu.hi) || !std::isfinite(gpu.lo) || !std::isfinite(host.hi) || !std::isfinite(host.lo) ||
        !std::isfinite(reference)) {
        ++mismatches;
        max_err_u2 = kInf;
        return;
    }
    // Judged separately from the error: a result can differ in bits yet lie close to the
    // reference, and matching bits still have their error measured.
    if (!same_bits(gpu, host)) ++mismatches;
    const double value = static_cast<double>(gpu.hi) + static_cast<double>(gpu.lo);
    // 2^48 = 1 / u^2.
    const double err = std::fabs(value - reference) / std::max(std::fabs(reference), 2.2250738585072014e-308) *
                       281474976710656.0;
    if (std::isinf(err) || std::isnan(err)) {
        ++mismatches;
        max_err_u2 = kInf;
    } else {
        max_err_u2 = std::max(max_err_u2, err);
    }
}

}  // namespace qv::gpu::double_float
