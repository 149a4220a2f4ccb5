/*
 * Moves values between double and f32 while keeping track of what the rounding can lose.
 * Conversion and stepping to a neighbouring f32 are the base; the gap, the rounding cell and the
 * multiply-add hull are built from them. The distance bound and the projection instead compute in
 * double and step their results outward. Values that cannot be bounded this way are refused, not
 * clamped.
 */
#include "trace/geometry_cert/f32_bounds.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qv::trace::geometry_cert {

namespace {

// The least magnitude that rounds to infinity in f32: the largest f32 plus
// half its gap, (2 - 2^-24) · 2^127.
constexpr double kF32OverflowThreshold = 340282356779733661637539395458142568448.0;
constexpr double kF32SmallestSubnormal = 1.401298464324817e-45;  // 2^-149

}  // namespace

float round_to_f32(double x) noexcept {
    if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
    // The threshold itself is a tie that rounds to even, which here means infinity, hence >= and
    // not >.
    if (x >= kF32OverflowThreshold) return std::numeric_limits<float>::infinity();
    if (x <= -kF32OverflowThreshold) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

float f32_step_down(float x) noexcept {
    if (std::isnan(x) || x == -std::numeric_limits<float>::infinity()) return x;
    if (x == 0.0f) return -std::numeric_limits<float>::denorm_min();
    // Bit patterns grow with magnitude, so moving down subtracts one for a positive value and adds
    // one for a negative value. Zero is handled earlier because 0 - 1 would wrap to a NaN pattern.
    const auto bits = std::bit_cast<std::uint32_t>(x);
    return std::bit_cast<float>(x > 0.0f ? bits - 1 : bits + 1);
}

float f32_step_up(float x) noexcept {
    if (std::isnan(x) || x == std::numeric_limits<float>::infinity()) return x;
    if (x == 0.0f) return std::numeric_limits<float>::denorm_min();
    const auto bits = std::bit_cast<std::uint32_t>(x);
    return std::bit_cast<float>(x > 0.0f ? bits + 1 : bits - 1);
}

bool f32_zero_or_normal(float x) noexcept { return x == 0.0f || std::isnormal(x); }

CertResult<double> outward_interval_difference(Iv x, Iv y) {
    if (!std::isfinite(x.lo) || !std::isfinite(x.hi) || !std::isfinite(y.lo) || !std::isfinite(y.hi))
        return refuse();
    double m = 0.0;
    // The largest |s - t| occurs at a pair of ends, so four differences suffice: [1, 2] against
    // [4, 6] gives 5.
    for (double d : {x.hi - y.hi, x.hi - y.lo, x.lo - y.hi, x.lo - y.lo}) {
        const double a = std::fabs(d);
        if (a > m) m = a;  // a NaN difference never wins
    }
    // The step itself overflows at the largest double.
    const double bound = next_up(m);
    if (!std::isfinite(bound)) return refuse();
    return bound;
}

CertResult<double> f32_ulp(float a) {
    if (a == 0.0f) return kF32SmallestSubnormal;
    if (!std::isnormal(a)) return refuse();
    const float below = f32_step_down(a);
    const float above = f32_step_up(a);
    if (!std::isfinite(below) || !std::isfinite(above)) return refuse();
    const double da = a;
    // The two gaps differ at a power of two: around 1.0 they are 2^-24 below and 2^-23 above, and
    // the larger is returned.
    return std::fmax(std::fabs(da - static_cast<double>(below)), std::fabs(static_cast<double>(above) - da));
}

CertResult<F32Projection> project_f32(double lo, double hi) {
    // Halving before adding keeps the sum of two huge ends from overflowing.
    const double m = 0.5 * lo + 0.5 * hi;
    if (!std::isfinite(m)) return refuse(Uncertifiable::Density);
    const float c = round_to_f32(m);
    if (!std::isfinite(c)) return refuse(Uncertifiable::Density);
    // A reversed interval would give a negative radius that bounds nothing.
    if (!(lo <= hi)) return refuse();
    // An exact zero keeps radius 0; the outward steps below would make it positive.
    if (lo == 0.0 && hi == 0.0 && c == 0.0f) return F32Projection{c, 0.0};
    const double cd = c;
    const double l = next_down(lo - cd);
    const double u = next_up(hi - cd);
    if (!std::isfinite(l) || !std::isfinite(u)) return refuse();
    double radius;
    // The centre can lie outside a narrow interval, since f32 is coarser than double. For lo = hi
    // = 0.1 the centre is about 1.49e-9 too high, both offsets are negative and the radius is -l.
    if (l >= 0.0)
        radius = u;
    else if (u <= 0.0)
        radius = -l;
    else
        radius = std::fmax(-l, u);
    return F32Projection{c, radius};
}

CertResult<Iv> f32_rounding_cell(double x) {
    const float c = round_to_f32(x);
    if (!f32_zero_or_normal(c)) return refuse();
    if (c == 0.0f) return Iv{-kF32SmallestSubnormal, kF32SmallestSubnormal};
    return Iv{static_cast<double>(f32_step_down(c)), static_cast<double>(f32_step_up(c))};
}

CertResult<Iv> f32_separate_mad_cell(float a, float b, float c) {
    // A product of two f32 is exact in double; a zero factor is a zero
    // product in every implementation, so it has no neighbours to admit.
    const double exact_product = static_cast<double>(a) * static_cast<double>(b);
    const float p = round_to_f32(exact_product);
    if (!f32_zero_or_normal(p)) return refuse(Uncertifiable::Camera);
    float candidates[3] = {p, p, p};
    if (exact_product != 0.0) {
        candidates[0] = f32_step_down(p);
        candidates[2] = f32_step_up(p);
    }
    // Starts reversed, so the first cell sets both ends.
    Iv out{INFINITY, -INFINITY};
    for (float q : candidates) {
        // Stepping can leave the normal range even when p is inside it, for example below the
        // smallest normal f32.
        if (!f32_zero_or_normal(q)) return refuse(Uncertifiable::Camera);
        // Rounding first to double and then to f32 does not change a normal sum of two f32, as 53
        // bits are at least 2·24 + 2. For a = b = c = 1 all three candidates round to 2, and the
        // hull is [2 - 2^-23, 2 + 2^-22].
        const float sum = round_to_f32(static_cast<double>(q) + static_cast<double>(c));
        if (!f32_zero_or_normal(sum)) return refuse(Uncertifiable::Camera);
        auto cell = f32_rounding_cell(sum);
        if (!cell) return refuse(Uncertifiable::Camera);
        out.lo = std::fmin(out.lo, cell->lo);
        out.hi = std::fmax(out.hi, cell->hi);
    }
    return out;
}

}  // namespace qv::trace::geometry_cert
