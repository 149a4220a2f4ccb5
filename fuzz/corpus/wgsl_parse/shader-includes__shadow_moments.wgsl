// src/shaders/includes/shadow_moments.wgsl
//
// Visibility (1 lit, 0 shadowed) from the filtered moments of a moment
// shadow map: variance techniques (VSM, EVSM) and the four-moment technique
// (MSM). The moments arrive as Rgba16Float texels, so the functions allow
// for half-float rounding, answer "lit" for non-finite or out-of-range
// inputs rather than spreading them, and fall back from the four-moment
// reconstruction to a Chebyshev bound whenever it is ill-conditioned.
// Arithmetic goes through the determinism helpers, which must be in front
// of this text.
//
// Moment layouts: EVSM (positive mean, positive second moment, negative
// mean, negative second moment) of the exponentially warped depth, the
// negative warp stored negated; MSM the first four powers of depth.

const MSM_FINITE_LIMIT: f32 = 1e20;
const MSM_MATRIX_EPSILON: f32 = 1e-7;
const MSM_DETERMINANT_EPSILON: f32 = 1e-12;
const EVSM_MINIMUM_VARIANCE: f32 = 0.000375;
// The host clamps EVSM exponents to the same value: beyond it the warped
// depths leave what half floats hold.
const EVSM_MAX_EXPONENT_RGBA16F: f32 = 5.5;
const EVSM_FP16_UNIT_ROUNDOFF: f32 = 0.00048828125;
const EVSM_FP16_MIN_SUBNORMAL_HALF: f32 = 0.0000000298023223876953125;
const EVSM_FINITE_LIMIT: f32 = 65504.0;
const EVSM_VISIBILITY_CONTRAST_POWER: f32 = 52.0;

// Whether values are finite and no larger than the limit in magnitude. WGSL
// lets compilers assume that no value is NaN or infinite, so comparisons
// alone may miss them; the exponent bits cannot be optimised away.
fn shadow_moment_within(x: f32, limit: f32) -> bool {
    return (bitcast<u32>(x) & 0x7f800000u) != 0x7f800000u && abs(x) <= limit;
}

fn shadow_moment_within2(v: vec2<f32>, limit: f32) -> bool {
    return shadow_moment_within(v.x, limit) && shadow_moment_within(v.y, limit);
}

fn shadow_moment_within4(v: vec4<f32>, limit: f32) -> bool {
    return shadow_moment_within2(v.xy, limit) && shadow_moment_within2(v.zw, limit);
}

// The one-sided Chebyshev bound on the fraction of the filter region that
// lies beyond the receiver.
fn chebyshev_upper_bound_visibility(mean: f32, variance: f32, receiver: f32) -> f32 {
    if (receiver <= mean) {
        return 1.0;
    }
    let d = det_barrier(receiver - mean);
    return det_div(variance, det_barrier(variance + det_barrier(d * d)));
}

// The warp the EVSM moment maps hold, and the one receivers must be compared
// in: (exp(c+ (d - 1)), -exp(-c- d)). The positive warp peaks at 1 at the far
// plane and the negative one is negated so that it rises with depth; with
// exponents up to 5.5 both, and their squares, fit half floats.
fn evsm_warp_depth(depth: f32, exponents: vec2<f32>) -> vec2<f32> {
    let positive = det_exp(det_barrier(exponents.x * det_barrier(depth - 1.0)));
    let negative = -det_exp(det_barrier(-exponents.y * depth));
    return vec2<f32>(positive, negative);
}

// A variance floor that grows with the exponent and the warped depth, so
// that flat regions do not self-shadow.
fn evsm_minimum_variance(warped_receiver: vec2<f32>, exponents: vec2<f32>) -> vec2<f32> {
    let scaled = det_barrier2(EVSM_MINIMUM_VARIANCE * exponents);
    let s = det_barrier2(scaled * abs(warped_receiver));
    return det_barrier2(s * s);
}

// The largest mean and variance that half-float moments rounded to these
// values can stand for: (upper mean, upper variance).
fn evsm_fp16_moment_bounds(quantised: vec2<f32>) -> vec2<f32> {
    let magnitude = det_barrier2(det_barrier2(EVSM_FP16_UNIT_ROUNDOFF * abs(quantised)) + EVSM_FP16_MIN_SUBNORMAL_HALF);
    let error = det_div2(magnitude, vec2<f32>(1.0 - EVSM_FP16_UNIT_ROUNDOFF));
    let lower = det_barrier(quantised.x - error.x);
    let upper = det_barrier(quantised.x + error.x);
    var smallest_square = 0.0;
    if (lower > 0.0 || upper < 0.0) {
        smallest_square = min(det_barrier(lower * lower), det_barrier(upper * upper));
    }
    let variance = max(det_barrier(det_barrier(quantised.y + error.y) - smallest_square), 0.0);
    return vec2<f32>(upper, variance);
}

// A steep curve that pushes partly lit values towards 0, where variance
// methods bleed light.
fn evsm_reduce_light_bleed(visibility: f32) -> f32 {
    if (!(shadow_moment_within(visibility, 1.0) && visibility >= 0.0)) {
        return 1.0;
    }
    return det_pow(visibility, EVSM_VISIBILITY_CONTRAST_POWER);
}

fn evsm_visibility_from_moments(moments: vec4<f32>, positive_receiver: f32, negative_receiver: f32,
                                variance_floor: vec2<f32>) -> f32 {
    let usable = shadow_moment_within4(moments, EVSM_FINITE_LIMIT) &&
        shadow_moment_within(positive_receiver, EVSM_FINITE_LIMIT) &&
        shadow_moment_within(negative_receiver, EVSM_FINITE_LIMIT) &&
        shadow_moment_within2(variance_floor, EVSM_FINITE_LIMIT) && all(variance_floor >= vec2<f32>(0.0));
    if (!usable) {
        return 1.0;
    }
    let positive = evsm_fp16_moment_bounds(moments.xy);
    let negative = evsm_fp16_moment_bounds(moments.zw);
    let positive_variance = max(positive.y, variance_floor.x);
    let negative_variance = max(negative.y, variance_floor.y);
    let positive_visibility = chebyshev_upper_bound_visibility(positive.x, positive_variance, positive_receiver);
    let negative_visibility = chebyshev_upper_bound_visibility(negative.x, negative_variance, negative_receiver);
    return evsm_reduce_light_bleed(min(positive_visibility, negative_visibility));
}

// The positive warp alone, for the exponents at which the negative one
// leaks.
fn evsm_moment_leak_control(positive_moments: vec2<f32>, positive_receiver: f32, positive_exponent: f32,
                            minimum_variance: f32) -> f32 {
    let usable = shadow_moment_within(positive_exponent, EVSM_MAX_EXPONENT_RGBA16F) && positive_exponent > 0.0 &&
        shadow_moment_within2(positive_moments, EVSM_FINITE_LIMIT) &&
        shadow_moment_within(positive_receiver, EVSM_FINITE_LIMIT) &&
        shadow_moment_within(minimum_variance, EVSM_FINITE_LIMIT) && minimum_variance >= 0.0;
    if (!usable) {
        return 1.0;
    }
    let bounds = evsm_fp16_moment_bounds(positive_moments);
    let variance = max(bounds.y, minimum_variance);
    return evsm_reduce_light_bleed(chebyshev_upper_bound_visibility(bounds.x, variance, positive_receiver));
}

// Hamburger four-moment reconstruction: the two-point distribution that
// matches the moments bounds the occluded fraction.
fn msm_visibility_from_moments(moments: vec4<f32>, receiver_depth: f32, moment_bias: f32) -> f32 {
    let usable = shadow_moment_within4(moments, MSM_FINITE_LIMIT) &&
        shadow_moment_within(receiver_depth, MSM_FINITE_LIMIT) && shadow_moment_within(moment_bias, MSM_FINITE_LIMIT);
    if (!usable) {
        return 1.0;
    }
    let r = clamp(receiver_depth, 0.0, 1.0);
    let m = clamp(moments, vec4<f32>(0.0), vec4<f32>(1.0));
    if (r <= m.x) {
        return 1.0;
    }
    let fallback_variance = max(det_barrier(m.y - det_barrier(m.x * m.x)), max(moment_bias, 0.000001));
    let fallback = clamp(chebyshev_upper_bound_visibility(m.x, fallback_variance, r), 0.0, 1.0);

    // Pull the moments towards the centre against quantisation.
    let alpha = clamp(max(moment_bias, 0.00003), 0.0, 0.01);
    let b = det_mix4(m, vec4<f32>(0.5), vec4<f32>(alpha));

    // Cholesky factors of the Hankel matrix.
    let d22 = det_barrier(b.y - det_barrier(b.x * b.x));
    let l32d22 = det_barrier(b.z - det_barrier(b.x * b.y));
    let d33d22 = det_barrier(det_barrier(det_barrier(b.w - det_barrier(b.y * b.y)) * d22) -
                             det_barrier(l32d22 * l32d22));
    if (!(d22 > MSM_MATRIX_EPSILON && d33d22 > MSM_DETERMINANT_EPSILON)) {
        return fallback;
    }
    let l32 = det_div(l32d22, d22);

    // Solve for the coefficients of the quadratic through (1, r, r^2).
    var c = vec3<f32>(1.0, r, det_barrier(r * r));
    c.y = det_barrier(c.y - b.x);
    c.z = det_barrier(c.z - det_barrier(b.y + det_barrier(l32 * c.y)));
    c.y = det_div(c.y, d22);
    c.z = det_barrier(c.z * det_div(d22, d33d22));
    c.y = det_barrier(c.y - det_barrier(l32 * c.z));
    c.x = det_barrier(c.x - det_barrier(det_barrier(c.y * b.x) + det_barrier(c.z * b.y)));
    if (!(abs(c.z) > MSM_MATRIX_EPSILON && shadow_moment_within4(vec4<f32>(c, 0.0), MSM_FINITE_LIMIT))) {
        return fallback;
    }

    let p = det_div(c.y, c.z);
    let q = det_div(c.x, c.z);
    let discriminant = det_barrier(det_barrier(det_barrier(p * p) * 0.25) - q);
    if (!(shadow_moment_within(discriminant, MSM_FINITE_LIMIT) && discriminant >= 0.0)) {
        return fallback;
    }
    let root = det_sqrt(discriminant);
    let half_p = det_barrier(p * -0.5);
    let root1 = det_barrier(half_p - root);
    let root2 = det_barrier(half_p + root);

    var weights: vec4<f32>;
    if (root2 < r) {
        weights = vec4<f32>(root1, r, 1.0, 1.0);
    } else if (root1 < r) {
        weights = vec4<f32>(r, root1, 0.0, 1.0);
    } else {
        return 1.0;
    }
    let denominator = det_barrier(det_barrier(root2 - weights.y) * det_barrier(r - root1));
    if (!(shadow_moment_within(denominator, MSM_FINITE_LIMIT) && abs(denominator) > MSM_MATRIX_EPSILON)) {
        return fallback;
    }
    let numerator = det_barrier(det_barrier(det_barrier(weights.x * root2) -
                                            det_barrier(b.x * det_barrier(weights.x + root2))) + b.y);
    let quotient = det_div(numerator, denominator);
    let visibility = 1.0 - clamp(det_barrier(weights.z + det_barrier(weights.w * quotient)), 0.0, 1.0);
    if (!(shadow_moment_within(visibility, 1.0) && visibility >= 0.0)) {
        return fallback;
    }
    return visibility;
}
