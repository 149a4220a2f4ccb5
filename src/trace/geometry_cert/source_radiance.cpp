/*
 * Rebuilds the light of an edge audit as f32-model intervals and refuses as soon as a checked
 * audit lane falls outside its interval. validate_source_radiances runs the whole path: albedo
 * taps, sun spectrum, receiver cosine, then validate_environment_source, and finally the products
 * of these intervals. Each stage passes on its own interval instead of the audit value it was
 * checked against, so the final radiances do not inherit the recorded numbers. atmosphere_terms
 * serves both the sun spectrum and the environment, with the same sun height. pixel_loss_f64
 * stands apart and uses plain double arithmetic.
 */
#include "trace/geometry_cert/source_radiance.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "trace/geometry_cert/cert_try.hpp"
#include "trace/geometry_cert/elementary.hpp"
#include "trace/geometry_cert/f32_bounds.hpp"

namespace qv::trace::geometry_cert {

namespace {

// The kernels' f32 literals, widened exactly.
constexpr double kRadianceF32Pi = 3.1415927410125732;
constexpr double kRadianceF32TwoPi = 6.2831854820251465;
constexpr double kRadianceHaze = 0.11999999731779099;
constexpr double kRadianceLowSun = 0.05000000074505806;
constexpr double kRadianceF32SmallestNormal = 0x1p-126;
constexpr double kRadianceF32Largest = 3.4028234663852886e38;
constexpr double kRadianceExtinction[3] = {0.10000000149011612, 0.15999999642372131, 0.25999999046325684};

// Widening f32 to double is exact, so the comparison adds no rounding. Both ends are inclusive,
// and a NaN lane fails both tests and is therefore refused by the callers.
bool radiance_holds(Iv iv, float v) noexcept {
    const double d = v;
    return iv.lo <= d && d <= iv.hi;
}

// Compares bits because -0.0f == 0.0f holds as a number; a lane with the sign bit set must not
// pass as an untouched zero.
bool radiance_is_positive_zero(float v) noexcept { return std::bit_cast<std::uint32_t>(v) == 0u; }

// Subnormals are rejected along with NaN and infinities, because a shader may flush them to zero
// and the point value would then enclose nothing useful.
bool radiance_lane_ok(float v) noexcept { return std::isfinite(v) && f32_zero_or_normal(v); }

// Clamping is monotone, so clamping the two ends encloses every clamped value: [-0.2, 0.3] limited
// to [0, 5] becomes [0, 0.3].
Iv radiance_clamp(Iv x, double lo, double hi) noexcept {
    return {std::fmin(std::fmax(x.lo, lo), hi), std::fmin(std::fmax(x.hi, lo), hi)};
}

// An interval wholly below zero collapses to [0, 0]; one that straddles zero keeps its upper end.
Iv radiance_max0(Iv x) noexcept { return {std::fmax(x.lo, 0.0), std::fmax(x.hi, 0.0)}; }

Iv radiance_hull(Iv a, Iv b) noexcept { return {std::fmin(a.lo, b.lo), std::fmax(a.hi, b.hi)}; }

// e^x over [lo, hi] as the kernel's exp: 2^(x / ln 2) enclosed at both
// bounds, then widened by WGSL's exp accuracy, 3 + 2|x| ulp.
CertResult<Iv> radiance_exp(Iv x) {
    // ln 2 is itself an interval, so the quotient covers its uncertainty too. 2^y increases, hence
    // the lower bound at scaled.lo and the upper bound at scaled.hi enclose the whole range.
    QV_CERT_LET(ln2, ln_unit_interval(2.0));
    QV_CERT_LET(scaled, Iv::div(x, ln2));
    QV_CERT_LET(lo, exp2_point_interval(scaled.lo));
    QV_CERT_LET(hi, exp2_point_interval(scaled.hi));
    QV_CERT_LET(ulp_lo, model_ulp(lo.lo));
    QV_CERT_LET(ulp_hi, model_ulp(hi.hi));
    // The allowance grows with |x|, so the end of larger magnitude decides it for the whole
    // interval: x in [-2, -1] gives 3 + 2 * 2 = 7 ulp.
    const double ulps = 3.0 + 2.0 * std::fmax(std::fabs(x.lo), std::fabs(x.hi));
    // Taking the larger ulp and stepping the product up keeps the width from falling short through
    // rounding in double.
    const double w = next_up(ulps * std::fmax(ulp_lo, ulp_hi));
    return widen(Iv{lo.lo, hi.hi}, w);
}

}  // namespace

// The record stores f32 bit patterns in integer words, so bit_cast is needed; a numeric conversion
// would give another value. The three vectors read here and below start four words apart, and the
// fourth word of each group is not read.
std::array<float, 3> event_receiver(const ProjectedEvent& event) noexcept {
    const auto& w = event.gpu_record;
    return {std::bit_cast<float>(w[4]), std::bit_cast<float>(w[5]), std::bit_cast<float>(w[6])};
}

std::array<float, 3> event_normal(const ProjectedEvent& event) noexcept {
    const auto& w = event.gpu_record;
    return {std::bit_cast<float>(w[8]), std::bit_cast<float>(w[9]), std::bit_cast<float>(w[10])};
}

std::array<float, 3> event_gradient_weight(const ProjectedEvent& event) noexcept {
    const auto& w = event.gpu_record;
    return {std::bit_cast<float>(w[12]), std::bit_cast<float>(w[13]), std::bit_cast<float>(w[14])};
}

CertResult<Iv> stable_floor_fraction(std::uint64_t i, std::uint64_t n, Iv coordinate) {
    if (i >= n) return refuse();
    const double di = static_cast<double>(i);
    // Below the last texel the whole interval must lie from i up to, but not including, i + 1. For
    // i = 3, [3.2, 3.4] passes and [3.9, 4.1] is refused, since its floor could be 3 or 4.
    if (i + 1 < n) {
        QV_CERT_LET(ci, wgsl_correct_result(di, di));
        QV_CERT_LET(cn, wgsl_correct_result(di + 1.0, di + 1.0));
        if (!(coordinate.lo >= ci.hi && coordinate.hi < cn.lo)) return refuse();
    } else if (!(coordinate.lo == di && coordinate.hi == di)) {
        return refuse();
    }
    // A point needs no outward step before the f32 model: coordinate 3.25 with i = 3 gives exactly
    // [0.25, 0.25].
    if (coordinate.is_point()) return wgsl_correct_result(coordinate.lo - di, coordinate.lo - di);
    if (coordinate.lo - di == 0.0 && coordinate.hi - di == 0.0) return Iv{0.0, 0.0};
    // The steps cover the double rounding of the differences. A range starting exactly at i
    // therefore gets a lower bound slightly below zero, which callers must accept as part of the
    // enclosure.
    return wgsl_correct_result(next_down(coordinate.lo - di), next_up(coordinate.hi - di));
}

CertResult<std::uint32_t> stable_environment_texel(std::uint32_t n, Iv coordinate) {
    // Written as a negated test so that NaN bounds are refused as well.
    if (!(coordinate.lo >= 0.0 && coordinate.hi <= 1.0) || n == 0) return refuse();
    const double dn = static_cast<double>(n);
    QV_CERT_LET(p, wgsl_mul(coordinate, Iv::point(dn)));
    // The outward rounding of the product can push a range that touches 0 or 1 past the map's
    // edge. Such a range is refused here, not clamped back.
    if (!(p.lo >= 0.0 && p.hi <= dn)) return refuse();
    const double last = dn - 1.0;
    // Coordinate 1 would select texel n, so it is folded onto the last one: with n = 4 the product
    // is 4 and the texel is 3.
    const double a = std::fmin(std::floor(p.lo), last);
    const double b = std::fmin(std::floor(p.hi), last);
    // floor is monotone, so equal texels at both ends hold for everything between. With n = 4,
    // [0.30, 0.45] selects texel 1, while [0.45, 0.55] reaches from 1.8 to 2.2 and is refused.
    if (a != b) return refuse();
    return static_cast<std::uint32_t>(a);
}

CertResult<AtmosphereTerms> atmosphere_terms(float turbidity_excess, Iv sun_height) {
    // A negative excess counts as none; fmax also returns 0 for a NaN excess.
    const double excess = std::fmax(static_cast<double>(turbidity_excess), 0.0);
    // Adding one and taking it off again is not redundant: both steps round in f32, and a small
    // excess loses bits that the enclosure has to account for.
    QV_CERT_LET(tau, wgsl_add(Iv::point(excess), Iv::point(1.0)));
    QV_CERT_LET(tau_minus_1, wgsl_sub(tau, Iv::point(1.0)));
    QV_CERT_LET(haze_scaled, wgsl_mul(Iv::point(kRadianceHaze), tau_minus_1));
    QV_CERT_LET(haze, wgsl_add(Iv::point(1.0), haze_scaled));
    // The floor keeps the divisor away from zero and limits the air mass to about 20, also for a
    // sun at or below the horizon: [-0.1, 0.02] becomes the point 0.05.
    const Iv raised{std::fmax(sun_height.lo, kRadianceLowSun), std::fmax(sun_height.hi, kRadianceLowSun)};
    QV_CERT_LET(air_mass, wgsl_div(Iv::point(1.0), raised));
    AtmosphereTerms out{haze, {}};
    for (int c = 0; c < 3; ++c) {
        // The extinction enters negated, so the exponent is a decay. With an excess of 1 and a sun
        // height of 1 the first channel's exponent is about -0.1 and its transmittance about
        // 0.905.
        const Iv beta = Iv::point(-kRadianceExtinction[c]);
        // The kernel evaluates (-beta * (tau - 1)) * air_mass; the other
        // grouping is admitted too so that either order is enclosed.
        QV_CERT_LET(left, wgsl_mul(beta, tau_minus_1));
        QV_CERT_LET(e_left, wgsl_mul(left, air_mass));
        QV_CERT_LET(right, wgsl_mul(tau_minus_1, air_mass));
        QV_CERT_LET(e_right, wgsl_mul(beta, right));
        QV_CERT_LET(t, radiance_exp(radiance_hull(e_left, e_right)));
        // A transmittance that could be subnormal might be flushed to zero by the shader, so it is
        // refused instead of being widened further.
        if (!(t.lo >= kRadianceF32SmallestNormal && t.hi <= kRadianceF32Largest)) return refuse();
        out.transmittance[c] = t;
    }
    return out;
}

CertResult<Iv3> validate_environment_source(const AuditContext& context, const GpuAuditRecord& audit,
                                            Iv sun_height) {
    QV_CERT_LET(atmosphere, atmosphere_terms(context.turbidity_excess, sun_height));
    if (!radiance_is_positive_zero(audit.environment_effective[3])) return refuse();
    const double intensity = context.env_intensity;
    Iv3 out{};
    // Without a map the environment is one constant, intensity times haze, in all three channels,
    // and the audit must then name texel (0, 0).
    if (context.environment.empty()) {
        if (audit.environment_lookup[0] != 0u || audit.environment_lookup[1] != 0u) return refuse();
        QV_CERT_LET(radiance, wgsl_mul(Iv::point(intensity), atmosphere.haze));
        out = {radiance, radiance, radiance};
    } else {
        const std::uint32_t w = context.environment_map_w, h = context.environment_map_h;
        // The texel indices only mean the same thing on both sides if the audit saw a map of the
        // same size.
        if (audit.environment_lookup[2] != w || audit.environment_lookup[3] != h) return refuse();
        const Iv3 raw{Iv::point(audit.ibl_ray[0]), Iv::point(audit.ibl_ray[1]), Iv::point(audit.ibl_ray[2])};
        QV_CERT_LET(normalised, wgsl_normalize3(raw));
        // The lookup normalises the direction again, the radiance reads it
        // as it is: both must select the same texel.
        Iv3 d{};
        for (int k = 0; k < 3; ++k) d[k] = radiance_hull(normalised[k], raw[k]);
        for (int k : {0, 2}) {
            // Components 0 and 2 are the arguments of atan2. A divisor interval holding zero has
            // no bounded quotient, and a numerator that changes sign can jump across the cut
            // between pi and -pi.
            if (d[k].lo <= 0.0 && d[k].hi >= 0.0) return refuse();
            if (std::fmin(std::fabs(d[k].lo), std::fabs(d[k].hi)) < kRadianceF32SmallestNormal) return refuse();
        }
        if (std::fmax(std::fabs(d[0].lo), std::fabs(d[0].hi)) > kRadianceF32Largest) return refuse();
        QV_CERT_LET(phi_exact, rigorous_atan2(d[2], d[0]));
        QV_CERT_LET(ulp_lo, model_ulp(phi_exact.lo));
        QV_CERT_LET(ulp_hi, model_ulp(phi_exact.hi));
        // The wide ulp allowance is the accuracy WGSL grants atan2, taken at the end with the
        // larger ulp.
        QV_CERT_LET(phi, widen(phi_exact, 4096.0 * std::fmax(ulp_lo, ulp_hi)));
        QV_CERT_LET(u_turns, wgsl_div(phi, Iv::point(kRadianceF32TwoPi)));
        // The angle divided by a full turn lies around [-0.5, 0.5]; the shift brings it to the
        // map's [0, 1]. An angle of pi / 2 lands near u = 0.75.
        QV_CERT_LET(u, wgsl_add(u_turns, Iv::point(0.5)));
        // The polar angle is measured from +y, so v grows as the direction sinks, and a horizontal
        // direction gives about 0.5.
        QV_CERT_LET(polar, wgsl_acos(d[1]));
        QV_CERT_LET(v, wgsl_div(polar, Iv::point(kRadianceF32Pi)));
        QV_CERT_LET(column, stable_environment_texel(w, u));
        QV_CERT_LET(row, stable_environment_texel(h, v));
        if (column != audit.environment_lookup[0] || row != audit.environment_lookup[1]) return refuse();
        // Row-major offset of the texel's first channel, computed in 64 bits so that large maps do
        // not wrap: column 1, row 2 of a map 4 wide starts at (1 + 4 * 2) * 3 = 27.
        const std::uint64_t at = (std::uint64_t{column} + std::uint64_t{w} * row) * 3;
        if (at + 3 > context.environment.size()) return refuse();
        for (int c = 0; c < 3; ++c) {
            const float texel = context.environment[at + c];
            if (!radiance_lane_ok(texel)) return refuse();
            // Intensity is applied before haze. Each product rounds on its own, so another order
            // would give a different enclosure.
            QV_CERT_LET(scaled, wgsl_mul(Iv::point(texel), Iv::point(intensity)));
            QV_CERT_LET(radiance, wgsl_mul(scaled, atmosphere.haze));
            out[c] = radiance;
        }
    }
    for (int c = 0; c < 3; ++c)
        if (!radiance_holds(out[c], audit.environment_effective[c])) return refuse();
    return out;
}

CertResult<SourceRadiances> validate_source_radiances(const AuditContext& context, const ProjectedEvent& event,
                                                      const GpuAuditRecord& audit, const Iv3& omega,
                                                      bool ibl_blocked) {
    // The fourth albedo lane holds the receiver cosine, compared with its interval further down;
    // here the negated test only drops negative and NaN values early.
    if (!radiance_is_positive_zero(audit.sampled_spectrum[3]) || !radiance_is_positive_zero(audit.radiance_sun[3]) ||
        !(audit.surface_albedo[3] >= 0.0f))
        return refuse();
    if ((context.terrain_flags & 2u) == 0u) return refuse();
    const std::uint64_t w = context.width, h = context.height;
    const std::uint64_t count = w * h;
    // This limit also keeps count * 3, used for the albedo size below, far from 64-bit overflow.
    if (w == 0 || h == 0 || count > std::numeric_limits<std::uint32_t>::max()) return refuse();
    // Must come before the id is split into column and row, as it guarantees z0 < h.
    if (audit.surface_texels[0] >= count) return refuse();

    // Albedo taps: the kernel's clamped texel coordinates and bilinear mix.
    const std::array<float, 3> receiver = event_receiver(event);
    const double last_x = static_cast<double>(w - 1), last_z = static_cast<double>(h - 1);
    // The size has to survive the trip through f32, or the clamp limits would differ from the
    // shader's: 16777217 becomes 16777216 and is refused.
    if (static_cast<double>(static_cast<float>(w)) != static_cast<double>(w) ||
        static_cast<double>(static_cast<float>(h)) != static_cast<double>(h))
        return refuse();
    // World position to grid coordinate: receiver 7 with origin 1 and spacing 2 gives 3.
    QV_CERT_LET(gx, wgsl_sub(Iv::point(receiver[0]), Iv::point(context.origin_x)));
    QV_CERT_LET(tx_raw, wgsl_div(gx, Iv::point(context.spacing_x)));
    QV_CERT_LET(gz, wgsl_sub(Iv::point(receiver[2]), Iv::point(context.origin_z)));
    QV_CERT_LET(tz_raw, wgsl_div(gz, Iv::point(context.spacing_z)));
    // A receiver outside the grid is pulled onto its border, so it reads the border texels.
    const Iv tx = radiance_clamp(tx_raw, 0.0, last_x);
    const Iv tz = radiance_clamp(tz_raw, 0.0, last_z);
    // The recorded first texel is only a proposal; stable_floor_fraction confirms it below against
    // the recomputed coordinate. In a grid 5 wide, id 13 splits into column 3, row 2.
    const std::uint64_t x0 = audit.surface_texels[0] % w, z0 = audit.surface_texels[0] / w;
    // On the last column or row the neighbour is the texel itself, so an id can appear more than
    // once among the four.
    const std::uint64_t x1 = std::min(x0 + 1, w - 1), z1 = std::min(z0 + 1, h - 1);
    const std::uint64_t ids[4] = {z0 * w + x0, z0 * w + x1, z1 * w + x0, z1 * w + x1};
    for (int k = 0; k < 4; ++k)
        if (audit.surface_texels[k] != ids[k]) return refuse();
    QV_CERT_LET(fx, stable_floor_fraction(x0, w, tx));
    QV_CERT_LET(fz, stable_floor_fraction(z0, h, tz));
    QV_CERT_LET(gx1, wgsl_sub(Iv::point(1.0), fx));
    QV_CERT_LET(gz1, wgsl_sub(Iv::point(1.0), fz));
    // The weights follow the order of ids, x first: fx = 0.25 and fz = 0.5 give 0.375, 0.125,
    // 0.375, 0.125.
    QV_CERT_LET(w00, wgsl_mul(gx1, gz1));
    QV_CERT_LET(w10, wgsl_mul(fx, gz1));
    QV_CERT_LET(w01, wgsl_mul(gx1, fz));
    QV_CERT_LET(w11, wgsl_mul(fx, fz));
    const Iv weights[4] = {w00, w10, w01, w11};
    for (int k = 0; k < 4; ++k)
        if (!radiance_holds(weights[k], audit.surface_weights[k])) return refuse();
    if (context.albedo.size() < count * 3) return refuse();
    Iv3 albedo{};
    for (int c = 0; c < 3; ++c) {
        double a[4];
        for (int k = 0; k < 4; ++k) {
            const float v = context.albedo[ids[k] * 3 + c];
            if (!radiance_lane_ok(v) || v < 0.0f) return refuse();
            a[k] = v;
        }
        // The albedo is interpolated along x in both rows and then along z. The four weights are
        // only compared with the audit and do not enter this result.
        QV_CERT_LET(top, wgsl_mix(Iv::point(a[0]), Iv::point(a[1]), fx));
        QV_CERT_LET(bottom, wgsl_mix(Iv::point(a[2]), Iv::point(a[3]), fx));
        QV_CERT_LET(mixed, wgsl_mix(top, bottom, fz));
        if (!radiance_holds(mixed, audit.surface_albedo[c])) return refuse();
        albedo[c] = mixed;
    }

    // Sun spectrum, with the reused reservoir's channel residual.
    QV_CERT_LET(atmosphere, atmosphere_terms(context.turbidity_excess, omega[1]));
    Iv3 spectrum{};
    for (int c = 0; c < 3; ++c) {
        QV_CERT_LET(s, wgsl_mul(Iv::point(context.light_color[c]), atmosphere.transmittance[c]));
        spectrum[c] = s;
    }
    const float channel = audit.reservoir_provenance[1];
    const float reservoir_weight = audit.reservoir_provenance[0];
    Iv3 sampled = spectrum;
    // A channel of 3 or more leaves the spectrum as it is. Below 3 the sample is the common
    // baseline plus one channel's weighted excess.
    if (channel < 3.0f) {
        // The minimum is monotone in each argument, so taking it separately over lower and upper
        // ends encloses it. Spectrum (5, 3, 2) with channel 0 and weight 3 has baseline 2 and
        // residual 3, and samples (2 + 3 * 3, 2, 2) = (11, 2, 2).
        const Iv baseline{std::fmin(spectrum[0].lo, std::fmin(spectrum[1].lo, spectrum[2].lo)),
                          std::fmin(spectrum[0].hi, std::fmin(spectrum[1].hi, spectrum[2].hi))};
        for (int c = 0; c < 3; ++c) {
            QV_CERT_LET(diff, wgsl_sub(spectrum[c], baseline));
            // Where a channel is itself the baseline, the widened difference reaches below zero;
            // the clamp removes that part.
            const Iv residual = radiance_max0(diff);
            const double mask = static_cast<float>(c) == channel ? 1.0 : 0.0;
            QV_CERT_LET(masked, wgsl_mul(Iv::point(mask), residual));
            QV_CERT_LET(weighted, wgsl_mul(masked, Iv::point(reservoir_weight)));
            QV_CERT_LET(s, wgsl_add(baseline, weighted));
            sampled[c] = s;
        }
    }
    for (int c = 0; c < 3; ++c)
        if (!radiance_holds(sampled[c], audit.sampled_spectrum[c])) return refuse();

    const std::array<float, 3> normal = event_normal(event);
    QV_CERT_LET(cosine, wgsl_dot3({Iv::point(normal[0]), Iv::point(normal[1]), Iv::point(normal[2])}, omega));
    // A receiver turned away from the sun gets a cosine of zero and with it no sun radiance.
    const Iv nd = radiance_max0(cosine);
    if (!radiance_holds(nd, audit.surface_albedo[3])) return refuse();

    // Runs even when ibl_blocked is set, so a blocked ray still needs a consistent environment
    // lookup in its audit.
    QV_CERT_LET(environment, validate_environment_source(context, audit, omega[1]));

    SourceRadiances out{};
    for (int c = 0; c < 3; ++c) {
        QV_CERT_LET(lit, wgsl_mul(albedo[c], sampled[c]));
        QV_CERT_LET(sun, wgsl_mul(lit, nd));
        out.sun[c] = sun;
        if (ibl_blocked) {
            // Blocked light is exactly zero, so the audit's IBL lane must be zero too; no rounding
            // slack is granted.
            out.ibl[c] = Iv{0.0, 0.0};
        } else {
            QV_CERT_LET(ibl, wgsl_mul(albedo[c], environment[c]));
            out.ibl[c] = ibl;
        }
        if (!radiance_holds(out.sun[c], audit.radiance_sun[c]) || !radiance_holds(out.ibl[c], audit.radiance_ibl[c]))
            return refuse();
    }
    return out;
}

CertResult<double> pixel_loss_f64(const std::array<float, 3>& linear, const std::array<float, 3>& target,
                                  double exposure, double structure_weight) {
    // Linear near zero, a power curve above; negative inputs stay on the linear piece, which keeps
    // pow away from a negative base.
    const auto srgb = [](double x) {
        if (x <= 0.0031308) return 12.92 * x;
        return 1.055 * std::pow(std::fmax(x, 1e-8), 1.0 / 2.4) - 0.055;
    };
    double d[3];
    for (int c = 0; c < 3; ++c) {
        // Only the rendered colour is exposed and compressed by v / (1 + v), which takes 1 to 0.5;
        // the target is just encoded.
        const double v = static_cast<double>(linear[c]) * exposure;
        d[c] = srgb(v / (1.0 + v)) - srgb(static_cast<double>(target[c]));
    }
    // Built from signed differences, so opposite channel errors can cancel here, though not in the
    // mean square. A difference of 0.1 in every channel gives luminance 0.1 and a loss of 0.01 +
    // structure_weight * 0.01.
    const double luminance = 0.2126 * d[0] + 0.7152 * d[1] + 0.0722 * d[2];
    const double loss = (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 3.0 + structure_weight * luminance * luminance;
    // Catches overflow and the case v = -1, where the division has a zero divisor.
    if (!std::isfinite(loss)) return refuse();
    return loss;
}

}  // namespace qv::trace::geometry_cert
