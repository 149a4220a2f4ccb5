// The staged orientation test: a floating-point filter with a proven error
// bound decides almost every call without allocating; only the doubtful
// remainder is evaluated exactly.
#include <cmath>
#include <limits>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact {
namespace {

// (3 + 16 eps) eps with eps = 2^-53: the relative error bound of the rounded
// determinant against the sum of the magnitudes of its two products.
constexpr double kOrientationErrorBound = 3.3306690738754716e-16;

}  // namespace

Orientation orient2d_with_stage(double ax, double ay, double bx, double by, double cx,
                                double cy) noexcept {
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by) ||
        !std::isfinite(cx) || !std::isfinite(cy)) {
        return {PredicateStage::Filter, std::numeric_limits<double>::quiet_NaN()};
    }
    const double detleft = (ax - cx) * (by - cy);
    const double detright = (bx - cx) * (ay - cy);
    const double det = detleft - detright;

    // Products of opposite signs (or a zero one) cannot cancel: the rounded
    // determinant has the exact sign.
    double detsum = 0.0;
    if (detleft > 0.0) {
        if (detright <= 0.0) return {PredicateStage::Filter, det};
        detsum = detleft + detright;
    } else {
        if (detright >= 0.0) return {PredicateStage::Filter, det};
        if (!(detleft < 0.0)) return {PredicateStage::Filter, det};
        detsum = -detleft - detright;
    }
    const double errbound = detsum * kOrientationErrorBound;
    if (std::fabs(det) >= errbound) return {PredicateStage::Filter, det};

    const TwoDoubles acx = two_diff(ax, cx);
    const TwoDoubles bcx = two_diff(bx, cx);
    const TwoDoubles acy = two_diff(ay, cy);
    const TwoDoubles bcy = two_diff(by, cy);

    // Exact differences (integer coordinates, for example) need no error
    // terms: four one-component operands.
    if (acx.lo == 0.0 && bcx.lo == 0.0 && acy.lo == 0.0 && bcy.lo == 0.0) {
        const double a[] = {acx.hi};
        const double b[] = {acy.hi};
        const double c[] = {bcx.hi};
        const double d[] = {bcy.hi};
        return {PredicateStage::Adaptive, top_component(cross_expansion(a, b, c, d))};
    }
    const Expansion a = expansion_of(acx);
    const Expansion b = expansion_of(acy);
    const Expansion c = expansion_of(bcx);
    const Expansion d = expansion_of(bcy);
    return {PredicateStage::Exact, top_component(cross_expansion(a, b, c, d))};
}

}  // namespace qv::vector::exact
