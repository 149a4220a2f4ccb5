// The harness's operand pairs, regenerated on the host from the pair index
// exactly as src/shaders/double_float/dd_harness.wgsl makes them, and the comparison
// of GPU results with host results and a binary64 reference.
#pragma once

#include <cstdint>
#include <utility>

#include "gpu/double_float/host.hpp"

namespace qv::gpu::double_float {

// Harness phases.
inline constexpr std::uint32_t kAdversarialPhase = 0;
inline constexpr std::uint32_t kGeneratedPhase = 1;
inline constexpr std::uint32_t kCanaryPhase = 2;

struct OperandPair {
    DD a;
    DD b;
};

// 32-bit finaliser hash (wrapping arithmetic).
std::uint32_t mix32(std::uint32_t value) noexcept;
// sign from bit 0, mantissa from bits 1..23, exponent clamped to the normal
// range: always a normal number.
float normal_from_bits(std::uint32_t state, std::int32_t exponent) noexcept;
// Renormalised random pairs for an operation code: opposite exponents for
// multiplication, exponents at most 3 apart for division, and for addition
// near-total cancellation at every index divisible by 4.
OperandPair generated_pair(std::uint32_t index, std::uint32_t op) noexcept;
// Eight families (index mod 8), used as given.
OperandPair adversarial_pair(std::uint32_t index) noexcept;
// The self-test's fixed (a, b); (-0, +0) from index 9 on.
std::pair<float, float> canary_pair(std::uint32_t index) noexcept;

// The pair of the phase at the index (canary pairs as (a, 0), (b, 0)).
OperandPair phase_pair(std::uint32_t phase, std::uint32_t index, std::uint32_t op) noexcept;

// The exact-as-binary64 value the operation approximates: parts widened,
// every step in binary64.
double reference_value(DdOperation operation, const OperandPair& pair) noexcept;

// Running comparison of GPU results against host results and references.
struct ProofTally {
    std::uint64_t mismatches = 0;
    double max_err_u2 = 0.0;

    // A non-finite part or reference counts one mismatch and makes the
    // maximum infinite; otherwise differing bits count one mismatch and the
    // relative error of the GPU value, in units of u^2, raises the maximum
    // (a non-finite error counting one more mismatch).
    void add(DD gpu, DD host, double reference) noexcept;
};

}  // namespace qv::gpu::double_float
