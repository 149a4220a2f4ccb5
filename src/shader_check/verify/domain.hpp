// The abstract value of one single-precision float lane: a closed range of
// finite values plus flags for what a range cannot express (NaN, the two
// infinities, negative zero). The operations bound every result a GPU may
// compute: bounds are formed in double precision and rounded outward to
// single precision by integer steps on the bit patterns (never through the
// floating-point environment, so the process's rounding mode does not
// matter), subnormal results count as possibly flushed to zero of either
// sign, a few operations widen by three units in the last place, and a rule
// that cannot bound its result gives the full interval (any float at all).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "foundation/core/result.hpp"

namespace qv::shader_check::verify::domain {

// A broken precondition inside the verifier: it ends the proof run with this
// text instead of ending the process.
struct InternalError {
    std::string message;
    friend bool operator==(const InternalError&, const InternalError&) = default;
};

inline constexpr float kLargestFinite = std::numeric_limits<float>::max();      // 0x7F7FFFFF
inline constexpr double kLargestFiniteAsDouble = 3.4028234663852886e38;
inline constexpr float kSmallestNormal = std::numeric_limits<float>::min();     // 2^-126
inline constexpr float kLargestSafeDivisor = 8.507059e37f;                       // 2^126

struct Interval {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    bool may_nan = false;
    bool may_pos_inf = false;
    bool may_neg_inf = false;
    bool may_neg_zero = false;

    // The range [lo, hi] with `may_neg_zero` set when it reaches zero; no
    // flush. Both bounds finite and ordered, else an internal error.
    static Result<Interval, InternalError> make(float lo, float hi);
    static Interval full() noexcept;
    static Interval zero() noexcept;  // [0, 0] with `may_neg_zero`
    static Interval unit() noexcept;  // [1, 1]
    static Interval point(float x) noexcept;
    // The canonical empty form: no finite value, no flag.
    static Interval empty() noexcept { return Interval{}; }
    // Outward rounding of double-precision bounds, then the subnormal flush.
    static Interval rounded_bounds(double lo, double hi) noexcept;

    bool is_empty() const noexcept { return !(lo <= hi); }
    bool has_non_finite_flag() const noexcept { return may_nan || may_pos_inf || may_neg_inf; }
    bool contains_zero() const noexcept { return lo <= 0.0f && 0.0f <= hi; }

    Interval flush_subnormals() const noexcept;
    Interval add(const Interval& b) const noexcept;
    Interval sub(const Interval& b) const noexcept;
    Interval mul(const Interval& b) const noexcept;
    Interval div(const Interval& divisor) const noexcept;
    Interval square() const noexcept;
    Interval sqrt() const noexcept;
    Interval nonnegative_sqrt() const noexcept;
    Interval inverse_sqrt() const noexcept;
    Interval abs() const noexcept;
    Interval negate() const noexcept;
    Interval sign() const noexcept;
    Interval max(const Interval& b) const noexcept;
    Interval min(const Interval& b) const noexcept;
    Interval join(const Interval& b) const noexcept;
    // x·(1 - t) + y·t with this interval as x.
    Interval mix(const Interval& y, const Interval& t) const noexcept;
    // numerator / denominator where denominator = numerator + residual, this
    // interval being the numerator.
    // this·b + c, covering a fused evaluation (one rounding) and an unfused
    // one (a rounded product, then a rounded sum).
    Interval fma(const Interval& b, const Interval& c) const noexcept;
    Interval fraction_with_nonnegative_residual(const Interval& residual,
                                                const Interval& denominator) const noexcept;

    // Same bounds bit for bit (so -0.0 differs from 0.0) and same flags.
    bool identical(const Interval& other) const noexcept;
};

// The next single-precision value toward minus / plus infinity, by one step
// of the bit pattern; zero of either sign steps to the smallest subnormal.
float step_down(float x) noexcept;
float step_up(float x) noexcept;

// Three units in the last place outward on every bound that is not zero.
Interval expand_ulps(const Interval& a) noexcept;
// The rounded hull of four to eight candidates (NaN candidates skipped).
Interval from_candidates(std::span<const double> candidates, bool may_nan) noexcept;
// The interval dot product of two equally long lists.
Result<Interval, InternalError> dot(std::span<const Interval> a, std::span<const Interval> b);
// From the zero interval, acc = add(acc, square(lane)) over the lanes.
Interval sum_of_squares(std::span<const Interval> lanes) noexcept;
// sqrt of [0, max(hi, 0)] for a non-empty lane without NaN or infinity.
std::optional<Interval> sqrt_of_nonnegative_part(const Interval& a) noexcept;

// The textual form of alarm details: "Interval { lo: 0.0, hi: 1.0, ... }".
std::string render(const Interval& a);
// A single-precision value as its shortest round-trip decimal: "0.5", "1.0",
// "-0.0", "12345.678", "3.4028235e38", "1e-45", "inf", "-inf", "NaN".
std::string render_float(float x);

}  // namespace qv::shader_check::verify::domain
