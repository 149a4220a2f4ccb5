/*
 * Evaluates small vector formulas one axis at a time and returns a separate result for each. The
 * exact ray point uses the f64 interval operations, while the other maps use the f32 operation
 * models and so follow the rounding of shader arithmetic.
 */
#include "trace/geometry_cert/per_axis_maps.hpp"

#include <cmath>

namespace qv::trace::geometry_cert {
namespace {

// Calls per_axis for all three axes with no early return; this is what keeps one refusal from
// hiding the others.
template <class PerAxis>
AxisResults each_axis(PerAxis&& per_axis) {
    return {per_axis(0), per_axis(1), per_axis(2)};
}

// Adds strictly left to right, so only this grouping is enclosed.
CertResult<Iv> weighted_sum(Iv a, Iv b, Iv c, Iv u, Iv v, Iv w) {
    auto au = wgsl_mul(a, u);
    if (!au) return au;
    auto bv = wgsl_mul(b, v);
    if (!bv) return bv;
    auto cw = wgsl_mul(c, w);
    if (!cw) return cw;
    auto first = wgsl_add(*au, *bv);
    if (!first) return first;
    return wgsl_add(*first, *cw);
}

}  // namespace

AxisResults camera_first_hit_axes(const std::array<double, 3>& origin, const std::array<float, 3>& direction,
                                  Iv t) {
    return each_axis([&](int k) -> CertResult<Iv> {
        const double d = direction[k];
        Iv along{0.0, 0.0};
        // A zero product is exact and must not be stepped outward, so along stays [0, 0].
        if (d != 0.0 && !t.is_zero()) {
            const double p = d * t.lo;
            const double q = d * t.hi;
            if (!std::isfinite(p) || !std::isfinite(q)) return refuse();
            // A negative d reverses the bounds: d = -2 and t = [1, 3] give -2 and -6, ordered here
            // to [-6, -2].
            auto s = stepped(std::fmin(p, q), std::fmax(p, q));
            if (!s) return s;
            along = *s;
        }
        return Iv::add(Iv::point(origin[k]), along);
    });
}

AxisResults source_radiance_scale_axes(const std::array<float, 3>& c, const Iv3& x) {
    return each_axis([&](int k) { return wgsl_mul(Iv::point(c[k]), x[k]); });
}

AxisResults source_radiance_offset_axes(const Iv3& x, double m) {
    return each_axis([&](int k) -> CertResult<Iv> {
        auto d = wgsl_sub(x[k], Iv::point(m));
        if (!d) return d;
        // Clamping both bounds maps [-1, 2] to [0, 2] and [-3, -1] to [0, 0].
        return Iv{std::fmax(d->lo, 0.0), std::fmax(d->hi, 0.0)};
    });
}

AxisResults source_radiance_selection_axes(const Iv3& x, std::size_t channel, Iv q, Iv c) {
    return each_axis([&](int k) -> CertResult<Iv> {
        // Unselected axes are multiplied by 0 and go through the same operations. A channel above
        // 2 selects no axis.
        auto selected = wgsl_mul(Iv::point(static_cast<std::size_t>(k) == channel ? 1.0 : 0.0), x[k]);
        if (!selected) return selected;
        auto scaled = wgsl_mul(*selected, q);
        if (!scaled) return scaled;
        return wgsl_add(*scaled, c);
    });
}

AxisResults ibl_direction_source_axes(Iv a, Iv b, Iv c, const Iv3& u, const Iv3& v, const Iv3& w) {
    return each_axis([&](int k) { return weighted_sum(a, b, c, u[k], v[k], w[k]); });
}

AxisResults inverse_camera_mapping_axes(Iv a, Iv b, Iv c, const Iv3& u, const Iv3& v, const Iv3& w) {
    // Negating swaps and flips the bounds exactly, [1, 2] becoming [-2, -1], so it adds no
    // rounding.
    return each_axis([&](int k) { return weighted_sum(a, b, c, u[k], v[k], w[k].negated()); });
}

}  // namespace qv::trace::geometry_cert
