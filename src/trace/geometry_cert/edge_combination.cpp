/*
 * Folds the GPU's f32 edge sums into a running total, adds the smooth gradient and scales by the
 * replicate count. Each step repeats the arithmetic in f32 on the host and refuses unless the
 * result lies in an interval computed beside it. Chunks must be accumulated before the aggregate
 * is combined; scaling takes bare floats and knows nothing of earlier bounds.
 */
#include "trace/geometry_cert/edge_combination.hpp"

#include <cmath>

#include "trace/geometry_cert/cert_try.hpp"
#include "trace/geometry_cert/f32_bounds.hpp"
#include "trace/geometry_cert/wgsl_models.hpp"

namespace qv::trace::geometry_cert {

namespace {

// The distance from x to the farther end of [lo, hi]; a NaN side yields the
// other one.
double combination_farther_end(double x, Iv admissible) noexcept {
    // For x = 1 and [0.75, 1.5] the distances are 0.25 and 0.5, so the result is 0.5.
    return std::fmax(std::fabs(x - admissible.lo), std::fabs(admissible.hi - x));
}

bool combination_holds(Iv iv, double v) noexcept { return iv.lo <= v && v <= iv.hi; }

}  // namespace

CertResult<void> accumulate_validated_chunk(EdgeAggregate& aggregate, const std::array<Iv, 3>& certified,
                                            const std::array<float, 3>& gpu_sums) {
    // All work goes into a copy that is assigned back only after the three lanes pass, so a
    // refusal leaves the caller's aggregate untouched.
    EdgeAggregate next = aggregate;
    for (int k = 0; k < 3; ++k) {
        const Iv c = certified[k];
        const Iv a = next.sums[k];
        const float g = gpu_sums[k];
        const float h = next.host_totals[k];
        // The negated comparison also refuses NaN ends.
        if (!(c.lo <= c.hi) || !std::isfinite(c.lo) || !std::isfinite(c.hi)) return refuse();
        if (!f32_zero_or_normal(g)) return refuse();
        if (!combination_holds(c, g)) return refuse();
        const float s = g + h;
        if (!f32_zero_or_normal(s)) return refuse();
        Iv sum{0.0, 0.0};
        if (!(c.is_zero() && a.is_zero())) {
            // Both ends step outward because the additions round; two exact zeros skip this and
            // stay exactly zero.
            sum = Iv{next_down(c.lo + a.lo), next_up(c.hi + a.hi)};
            if (!std::isfinite(sum.lo) || !std::isfinite(sum.hi)) return refuse();
        }
        // Even when g and h each lie in their own enclosure, rounding their sum to f32 can push it
        // out of a narrow interval.
        if (!combination_holds(sum, s)) return refuse();
        // g + h is exact in double unless the exponents lie far apart; the
        // residual of the addition then joins the bound.
        const double e = static_cast<double>(g) + static_cast<double>(h);
        // These two lines recover what the double addition lost: g = 1 and h = 2^-60 give e = 1,
        // back = 0 and residual 2^-60. The order of operations matters, as algebraic
        // simplification would turn the residual into zero.
        const double back = e - static_cast<double>(g);
        const double residual = std::fabs((static_cast<double>(g) - (e - back)) + (static_cast<double>(h) - back));
        if (!std::isfinite(e)) return refuse();
        QV_CERT_LET(admissible, wgsl_correct_result(e, e));
        const double d = combination_farther_end(e, admissible) + residual;
        // One step up covers the rounding in d and the other the addition to the earlier bound, so
        // the bound grows with each chunk.
        const double bound = next_up(next_up(d) + next.error_bounds[k]);
        if (!std::isfinite(bound)) return refuse();
        next.host_totals[k] = s;
        next.sums[k] = sum;
        next.error_bounds[k] = bound;
    }
    next.chunks += 1;
    aggregate = next;
    return {};
}

CertResult<CertifiedF32Gradient> combine_smooth_and_validated_edge(const std::array<float, 3>& smooth,
                                                                   const EdgeAggregate& edge) {
    CertifiedF32Gradient out{};
    for (int k = 0; k < 3; ++k) {
        const float s = smooth[k];
        const float e = edge.host_totals[k];
        const Iv iv = edge.sums[k];
        if (!f32_zero_or_normal(s) || !f32_zero_or_normal(e)) return refuse();
        // The aggregate comes from the caller, so its total is checked against its enclosure
        // again.
        if (!(iv.lo <= iv.hi) || !std::isfinite(iv.lo) || !std::isfinite(iv.hi) || !combination_holds(iv, e))
            return refuse();
        const float g = s + e;
        if (!f32_zero_or_normal(g)) return refuse();
        const double x = static_cast<double>(s) + static_cast<double>(e);
        QV_CERT_LET(admissible, wgsl_correct_result(x, x));
        // The host's own f32 sum must also fall in the admissible range.
        if (!combination_holds(admissible, g)) return refuse();
        const double bound = next_up(combination_farther_end(x, admissible));
        if (!std::isfinite(bound)) return refuse();
        out.values[k] = g;
        out.bounds[k] = bound;
    }
    return out;
}

CertResult<CertifiedF32Gradient> scale_validated_sun_gradient(const std::array<float, 3>& gradient,
                                                              std::uint64_t replicates) {
    const float r = static_cast<float>(replicates);
    // Zero replicates stop here, since 0 is not a normal number.
    if (!std::isfinite(r) || !std::isnormal(r)) return refuse();
    const float q = 1.0f / r;
    QV_CERT_LET(reciprocal, wgsl_div(Iv::point(1.0), Iv::point(r)));
    if (!std::isfinite(q) || !std::isnormal(q) || !combination_holds(reciprocal, q)) return refuse();
    CertifiedF32Gradient out{};
    for (int k = 0; k < 3; ++k) {
        const float h = gradient[k];
        if (!f32_zero_or_normal(h)) return refuse();
        const float p = q * h;
        if (!f32_zero_or_normal(p)) return refuse();
        // The product takes the whole reciprocal interval, so the range allows for rounding in the
        // division as well as in the multiplication. A gradient of 3 over 4 replicates has q =
        // 0.25 and p = 0.75.
        QV_CERT_LET(admissible, wgsl_mul(Iv::point(h), reciprocal));
        if (!combination_holds(admissible, p)) return refuse();
        const double exact = static_cast<double>(h) / static_cast<double>(r);
        if (!std::isfinite(exact)) return refuse();
        // This bound covers the scaling step alone; the error already in the gradient is not part
        // of it.
        const double bound = next_up(combination_farther_end(exact, admissible));
        if (!std::isfinite(bound)) return refuse();
        out.values[k] = p;
        out.bounds[k] = bound;
    }
    return out;
}

}  // namespace qv::trace::geometry_cert
