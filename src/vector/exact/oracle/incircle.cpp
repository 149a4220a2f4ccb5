/*
 * Finds the sign of the incircle determinant, going on to costlier arithmetic only while the sign
 * is in doubt. incircle_with_stage sorts the input: non-finite coordinates end at once, those
 * inside the window go straight to staged, others are first scaled by a power of two, and exact
 * integers take over where no scaling fits. staged tries the rounded determinant against its error
 * bound, then evaluates the same formula with expansions.
 */
#include "vector/exact/oracle/incircle.hpp"

#include "vector/exact/dyadic/oracle.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace qv::vector::exact::oracle {
using predicates::PredicateStage;
using predicates::StagedValue;
using predicates::Expansion;
using predicates::TwoDoubles;
using predicates::two_diff;
using predicates::within_window;
using predicates::WindowShift;
using predicates::window_shift;
using predicates::expansion_of;
using predicates::expansion_sum;
using predicates::expansion_product;
using predicates::cross_expansion;
using predicates::lift_expansion;
using predicates::top_component;

namespace {

// (10 + 96 eps) eps with eps = 2^-53: the relative error bound of the rounded
// determinant against its permanent.
constexpr double kIncircleErrorBound = 1.1102230246251577e-15;

// The determinant from the six differences, each an expansion:
// lift(a) (b x c) + lift(b) (c x a) + lift(c) (a x b).
Expansion incircle_expansion(std::span<const double> adx, std::span<const double> ady,
                             std::span<const double> bdx, std::span<const double> bdy,
                             std::span<const double> cdx, std::span<const double> cdy) {
    // The pairs run in cyclic order, ab, bc, ca. Taking ac for ca would flip the sign of the
    // middle term.
    const Expansion ab = cross_expansion(adx, ady, bdx, bdy);
    const Expansion bc = cross_expansion(bdx, bdy, cdx, cdy);
    const Expansion ca = cross_expansion(cdx, cdy, adx, ady);
    const Expansion a_term = expansion_product(lift_expansion(adx, ady), bc);
    const Expansion b_term = expansion_product(lift_expansion(bdx, bdy), ca);
    const Expansion c_term = expansion_product(lift_expansion(cdx, cdy), ab);
    return expansion_sum(expansion_sum(a_term, b_term), c_term);
}

// NaN for NaN, otherwise +1 or -1 by the sign bit (so -0.0 gives -1).
double signum(double v) {
    if (std::isnan(v)) return v;
    return std::signbit(v) ? -1.0 : 1.0;
}

struct RoundedIncircle {
    double det;
    double permanent;  // the determinant's terms by magnitude, for its error bound
};

RoundedIncircle rounded_incircle(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                 double dy) {
    // Moving d to the origin rounds each of these six differences; staged later recovers what was
    // lost here.
    const double adx = ax - dx;
    const double ady = ay - dy;
    const double bdx = bx - dx;
    const double bdy = by - dy;
    const double cdx = cx - dx;
    const double cdy = cy - dy;

    const double bdxcdy = bdx * cdy;
    const double cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady;
    const double adxcdy = adx * cdy;
    const double adxbdy = adx * bdy;
    const double bdxady = bdx * ady;
    const double alift = adx * adx + ady * ady;
    const double blift = bdx * bdx + bdy * bdy;
    const double clift = cdx * cdx + cdy * cdy;
    const double det = clift * (adxbdy - bdxady) + (blift * (cdxady - adxcdy) + alift * (bdxcdy - cdxbdy));
    // The same terms as det, but with magnitudes added where det subtracts, so nothing cancels and
    // the sum limits how large the rounding error can be. The lifts are sums of squares and need
    // no fabs.
    const double permanent = (std::fabs(adxbdy) + std::fabs(bdxady)) * clift +
                             ((std::fabs(adxcdy) + std::fabs(cdxady)) * blift +
                              (std::fabs(cdxbdy) + std::fabs(bdxcdy)) * alift);
    return {det, permanent};
}

// Within it no product of up to four coordinate differences or of their
// rounding errors overflows or loses bits to underflow.
constexpr int kWindow = 200;

// Declared ahead for incircle_with_stage. The definition below sits in a second unnamed namespace
// block, which is the same namespace within this source file.
StagedValue staged(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

}  // namespace

double plain_incircle(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    return rounded_incircle(ax, ay, bx, by, cx, cy, dx, dy).det;
}

StagedValue incircle_with_stage(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                double dy) {
    const std::array<double, 8> coordinates{ax, ay, bx, by, cx, cy, dx, dy};
    for (const double v : coordinates) {
        // Comes before any arithmetic, because the steps below count on finite values.
        if (!std::isfinite(v)) return {PredicateStage::Filter, std::numeric_limits<double>::quiet_NaN()};
    }
    // These bounds are 2^-kWindow and 2^kWindow written out, so they have to change together with
    // kWindow.
    if (within_window(coordinates, 0x1p-200, 0x1p200)) return staged(ax, ay, bx, by, cx, cy, dx, dy);
    // Scaled by a power of two the determinant keeps its sign; where no
    // scaling fits, exact integers decide.
    const WindowShift scale = window_shift(coordinates, kWindow);
    if (!scale.fits) {
        // value_or never falls back to 0 here, since the coordinates were all found finite above.
        return {PredicateStage::Exact,
                static_cast<double>(dyadic::incircle_sign(ax, ay, bx, by, cx, cy, dx, dy).value_or(0))};
    }
    const int s = scale.shift;
    StagedValue v = staged(std::ldexp(ax, s), std::ldexp(ay, s), std::ldexp(bx, s), std::ldexp(by, s),
                           std::ldexp(cx, s), std::ldexp(cy, s), std::ldexp(dx, s), std::ldexp(dy, s));
    // The determinant is of degree four, so scaling the coordinates by 2^s multiplies it by
    // 2^(4s), or 4096 for s = 3. Its size no longer describes the input, and only the sign is
    // kept.
    v.value = v.value > 0.0 ? 1.0 : v.value < 0.0 ? -1.0 : 0.0;
    return v;
}

namespace {

StagedValue staged(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    const RoundedIncircle rounded = rounded_incircle(ax, ay, bx, by, cx, cy, dx, dy);
    // With a permanent of 1e15 the bound is about 1.11, so a determinant of 2 is accepted and one
    // of 1 is not. The comparison is strict so that 0 against 0, as when all four points coincide,
    // goes on to the exact stages.
    if (std::fabs(rounded.det) > kIncircleErrorBound * rounded.permanent) {
        return {PredicateStage::Filter, rounded.det};
    }

    const TwoDoubles adx_exact = two_diff(ax, dx);
    const TwoDoubles ady_exact = two_diff(ay, dy);
    const TwoDoubles bdx_exact = two_diff(bx, dx);
    const TwoDoubles bdy_exact = two_diff(by, dy);
    const TwoDoubles cdx_exact = two_diff(cx, dx);
    const TwoDoubles cdy_exact = two_diff(cy, dy);
    if (adx_exact.lo == 0.0 && ady_exact.lo == 0.0 && bdx_exact.lo == 0.0 && bdy_exact.lo == 0.0 &&
        cdx_exact.lo == 0.0 && cdy_exact.lo == 0.0) {
        // The rounded differences are the exact ones: one component each.
        const double a_x[] = {adx_exact.hi}, a_y[] = {ady_exact.hi}, b_x[] = {bdx_exact.hi};
        const double b_y[] = {bdy_exact.hi}, c_x[] = {cdx_exact.hi}, c_y[] = {cdy_exact.hi};
        return {PredicateStage::Adaptive, top_component(incircle_expansion(a_x, a_y, b_x, b_y, c_x, c_y))};
    }
    // At least one difference was rounded, so both parts of each go in: 2^60 - 1 is held as hi =
    // 2^60 and lo = -1.
    const Expansion full = incircle_expansion(expansion_of(adx_exact), expansion_of(ady_exact),
                                              expansion_of(bdx_exact), expansion_of(bdy_exact),
                                              expansion_of(cdx_exact), expansion_of(cdy_exact));
    // Starting from -0.0 leaves the first component unchanged even when it is -0.0, which 0.0
    // would turn into +0.0.
    double estimate = -0.0;
    for (const double component : full) estimate += component;
    const double top = top_component(full);
    // Adding up the components rounds again, so the estimate is returned only if its sign agrees
    // with the top component; otherwise the top component itself is.
    return {PredicateStage::Exact, signum(estimate) == signum(top) ? estimate : top};
}

}  // namespace

}  // namespace qv::vector::exact::oracle
