// The orientation test every geometric decision of the exact overlay rests
// on, the exact signed area of a ring, and the floating-point expansions both
// are built from. An expansion holds a real number exactly as a short list of
// doubles whose unrounded sum is the value.
//
// Expansion invariants, kept by every operation here: the components do not
// overlap and grow in magnitude (the last, the top component, is the largest
// and has the sign of the value); no component is zero, except that zero is
// the one-element list [0.0]; an expansion is never empty.
//
// The inline error-free transformations below are exact only where they are
// compiled without floating-point contraction (-ffp-contract=off): a fused
// multiply-add in place of a product and a subtraction changes the error they
// compute. Every target that includes this header builds that way
// (tests/py/test_source_layout.py checks it).
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::exact::predicates {

// Which stage decided a test: the floating-point filter, the exact evaluation
// of exactly representable differences, or the full expansion.
enum class PredicateStage : std::uint8_t { Filter = 0, Adaptive = 1, Exact = 2 };

// A staged test's answer: the stage that decided, and a value with the sign
// of the exact determinant. In the Filter stage the value is the rounded
// determinant itself, in the other two the top component of the exact one, so
// its magnitude approximates the determinant's.
struct StagedValue {
    PredicateStage stage;
    double value;
};
// The orientation test's answer.
using Orientation = StagedValue;

using Expansion = std::vector<double>;

// A rounded result and its exact rounding error: hi + lo is the exact value.
struct TwoDoubles {
    double hi;
    double lo;
};

inline TwoDoubles two_sum(double a, double b) noexcept {
    const double x = a + b;
    const double bvirt = x - a;
    const double avirt = x - bvirt;
    return {x, (a - avirt) + (b - bvirt)};
}

// Only where |a| >= |b|.
inline TwoDoubles fast_two_sum(double a, double b) noexcept {
    const double x = a + b;
    return {x, b - (x - a)};
}

inline TwoDoubles two_diff(double a, double b) noexcept {
    const double x = a - b;
    const double bvirt = a - x;
    const double avirt = x + bvirt;
    return {x, (a - avirt) + (bvirt - b)};
}

// Splits a into two halves of at most 26 significant bits each, hi + lo = a,
// so that products of halves are exact doubles.
inline TwoDoubles split(double a) noexcept {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// The product by splitting, never by a fused multiply-add, so the result is
// the same on every processor.
inline TwoDoubles two_product(double a, double b) noexcept {
    const double x = a * b;
    const TwoDoubles as = split(a);
    const TwoDoubles bs = split(b);
    const double err1 = x - as.hi * bs.hi;
    const double err2 = err1 - as.lo * bs.hi;
    const double err3 = err2 - as.hi * bs.lo;
    return {x, as.lo * bs.lo - err3};
}

// The sign of (ax - cx)(by - cy) - (ay - cy)(bx - cx): positive when a, b, c
// turn counter-clockwise (y up), negative when clockwise, zero when collinear.
// Any non-finite coordinate gives (Filter, NaN). Exact at every finite
// magnitude: coordinates outside [2^-400, 2^400] are first scaled by a power
// of two into it (which changes no sign), and when their bits span too many
// places for that, the sign is taken from exact integer arithmetic and the
// value is +1, -1 or 0 (stage Exact).
// The floating-point filter runs inline, where the call would cost about as
// much as the test: it decides almost every call, and the rest go on out of
// line, with the same answer the whole test gives.
inline Orientation orient2d_with_stage(double ax, double ay, double bx, double by, double cx, double cy) noexcept;

// The whole staged test out of line, filter included.
Orientation orient2d_with_stage_out_of_line(double ax, double ay, double bx, double by, double cx,
                                            double cy) noexcept;

// (3 + 16 eps) eps with eps = 2^-53: the relative error bound of the rounded
// determinant against the sum of the magnitudes of its two products.
inline constexpr double kOrientationErrorBound = 3.3306690738754716e-16;

// Coordinates of magnitude 2^-400 to 2^400 (or zero) keep the filter's
// bound: no product of their differences overflows or loses bits to
// underflow.
inline bool within_orientation_window(double v) noexcept {
    const double m = v < 0.0 ? -v : v;
    return m == 0.0 || (m >= 0x1p-400 && m <= 0x1p400);
}

// The floating-point filter of the orientation test on the rounded
// differences (ax - cx, ay - cy) and (bx - cx, by - cy), of coordinates
// within the orientation window: true, with the rounded determinant in
// `det`, when the rounding cannot have changed its sign. Tests that share a
// point share its differences; and since a rounded difference negates
// exactly (fl(c - a) = -fl(a - c)), negating both differences gives the same
// two products, so the test of (c, d, a) may reuse a - c as -(c - a).
inline bool orientation_filter_of_differences(double acx, double acy, double bcx, double bcy, double& det) noexcept {
    const double detleft = acx * bcy;
    const double detright = bcx * acy;
    det = detleft - detright;
    // Products of opposite signs (or a zero one) cannot cancel: the rounded
    // determinant has the exact sign.
    double detsum = 0.0;
    if (detleft > 0.0) {
        if (detright <= 0.0) return true;
        detsum = detleft + detright;
    } else {
        if (detright >= 0.0) return true;
        if (!(detleft < 0.0)) return true;
        detsum = -detleft - detright;
    }
    return (det < 0.0 ? -det : det) >= detsum * kOrientationErrorBound;
}

// The floating-point filter of the orientation test: true, with the rounded
// determinant in `det`, when the rounding cannot have changed its sign.
inline bool orientation_filter(double ax, double ay, double bx, double by, double cx, double cy,
                               double& det) noexcept {
    return orientation_filter_of_differences(ax - cx, ay - cy, bx - cx, by - cy, det);
}

inline Orientation orient2d_with_stage(double ax, double ay, double bx, double by, double cx, double cy) noexcept {
    double det = 0.0;
    if (within_orientation_window(ax) && within_orientation_window(ay) && within_orientation_window(bx) &&
        within_orientation_window(by) && within_orientation_window(cx) && within_orientation_window(cy) &&
        orientation_filter(ax, ay, bx, by, cx, cy, det))
        return {PredicateStage::Filter, det};
    return orient2d_with_stage_out_of_line(ax, ay, bx, by, cx, cy);
}

// Twice the signed area of the ring, its sign exact at every finite
// magnitude: positive when counter-clockwise. The value is the rounded sum
// where that is far enough from zero to have the exact sign, else the top
// component of the exact sum (or +1 or -1 where the coordinates' magnitudes
// are spread too widely to scale). A closed ring's repeated last point is
// ignored; fewer than three points give 0.0; any non-finite coordinate NaN.
double signed_area2(std::span<const overlay::model::Point> ring);

// Whether every value is zero or of magnitude within [low, high].
inline bool within_window(std::span<const double> values, double low, double high) noexcept {
    for (const double v : values) {
        const double m = v < 0.0 ? -v : v;
        if (m != 0.0 && !(m >= low && m <= high)) return false;
    }
    return true;
}

// The power of two that moves every non-zero value's lowest possible bit to
// 2^-window or above: `fits` when the largest then stays within 2^window.
// All zeros need no shift.
struct WindowShift {
    bool fits;
    int shift;
};
WindowShift window_shift(std::span<const double> values, int window) noexcept;

// The exact sign of orient2d for finite coordinates (ax, ay, bx, by, cx, cy)
// of any magnitudes, in integer arithmetic.
int wide_orientation_sign(std::span<const double, 6> coordinates);

// hi + lo of a transformation above as an expansion: [lo, hi], or [hi] when
// the rounding was exact (lo is zero).
Expansion expansion_of(const TwoDoubles& t);

Expansion expansion_sum(std::span<const double> e, std::span<const double> f);
Expansion scale_expansion(std::span<const double> e, double b);
Expansion expansion_product(std::span<const double> e, std::span<const double> f);
// a*d - b*c.
Expansion cross_expansion(std::span<const double> a, std::span<const double> b,
                          std::span<const double> c, std::span<const double> d);
// e*e + f*f.
Expansion lift_expansion(std::span<const double> e, std::span<const double> f);
// The largest non-zero component, 0.0 when there is none.
double top_component(std::span<const double> e) noexcept;

}  // namespace qv::vector::exact::predicates
