// src/shaders/splat/gaussian_intersect.wgsl
// Ray queries against one anisotropic Gaussian splat: the response along a
// ray segment (peak density on the ray times the share of the ray's line
// integral that falls inside the segment), the closest hit on its
// one-standard-deviation shell, the running transmittance of a shadow ray
// and the view-dependent colour of its spherical harmonics. No bindings: the
// caller passes the splat's centre, packed inverse covariance and opacity.

// Squared Mahalanobis distance beyond which a splat is cut off (3 sigma).
const GAUSSIAN_MAHALANOBIS_CUTOFF: f32 = 9.0;
// Squared Mahalanobis level of the shell reported as the splat's surface.
const GAUSSIAN_SHELL_LEVEL: f32 = 1.0;
const GAUSSIAN_SH_C0: f32 = 0.2820948;
const GAUSSIAN_SH_C1: f32 = 0.4886025;

struct GaussianResponse {
    t_star: f32,    // ray parameter of the closest approach in Mahalanobis distance
    g_star: f32,    // squared Mahalanobis distance there
    a: f32,         // d . S d, the inverse variance along the ray
    response: f32,  // opacity x peak density x segment fraction
}

struct GaussianHit {
    t_star: f32,
    t_hit: f32,
    response: f32,
    geometric_normal: vec3<f32>,
    shading_normal: vec3<f32>,
}

// S v for the symmetric inverse covariance m0 = (xx, xy, xz, yy), m1 = (yz, zz, -, -).
fn gaussian_icov_mul(m0: vec4<f32>, m1: vec4<f32>, v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(m0.x * v.x + m0.y * v.y + m0.z * v.z,
                     m0.y * v.x + m0.w * v.y + m1.x * v.z,
                     m0.z * v.x + m1.x * v.y + m1.y * v.z);
}

// 1 - erf(x) for x >= 0 by Abramowitz and Stegun 7.1.26 (absolute error
// below 1.5e-7).
fn gaussian_erf_tail(x: f32) -> f32 {
    let t = 1.0 / (1.0 + 0.3275911 * x);
    let p = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
    return p * exp(-x * x);
}

// The odd extension of the approximation.
fn gaussian_erf(x: f32) -> f32 {
    let y = 1.0 - gaussian_erf_tail(abs(x));
    return select(-y, y, x >= 0.0);
}

// Share of the line integral of exp(-a (t - t_star)^2 / 2) inside [tmin,
// tmax]: Phi(hi) - Phi(lo) with Phi(x) = (1 + erf(x / sqrt 2)) / 2, taken
// from the erf tails so that two values near 1 are never subtracted.
fn gaussian_line_fraction(t_star: f32, a: f32, tmin: f32, tmax: f32) -> f32 {
    let s = sqrt(a);
    let hi = clamp((tmax - t_star) * s, -8.0, 8.0) * 0.70710678;
    let lo = clamp((tmin - t_star) * s, -8.0, 8.0) * 0.70710678;
    let tail_hi = gaussian_erf_tail(abs(hi));
    let tail_lo = gaussian_erf_tail(abs(lo));
    var fraction = 1.0 - 0.5 * (tail_hi + tail_lo);
    if (lo >= 0.0) {
        fraction = 0.5 * (tail_lo - tail_hi);
    } else if (hi < 0.0) {
        fraction = 0.5 * (tail_hi - tail_lo);
    }
    return clamp(fraction, 0.0, 1.0);
}

fn gaussian_response(origin: vec3<f32>, dir: vec3<f32>, tmin: f32, tmax: f32, centre: vec3<f32>,
                     m0: vec4<f32>, m1: vec4<f32>, opacity: f32) -> GaussianResponse {
    let delta = origin - centre;
    let sd = gaussian_icov_mul(m0, m1, dir);
    let a = max(dot(dir, sd), 1e-30);
    let t_star = -dot(delta, sd) / a;
    // Evaluated at the closest point rather than as a difference of large
    // terms, so distant origins do not cancel it away.
    let c = delta + t_star * dir;
    let g_star = max(dot(c, gaussian_icov_mul(m0, m1, c)), 0.0);
    var response = 0.0;
    if (g_star <= GAUSSIAN_MAHALANOBIS_CUTOFF) {
        response = opacity * exp(-0.5 * g_star) * gaussian_line_fraction(t_star, a, tmin, tmax);
    }
    return GaussianResponse(t_star, g_star, a, response);
}

fn gaussian_closest_hit(origin: vec3<f32>, dir: vec3<f32>, tmin: f32, tmax: f32, centre: vec3<f32>,
                        m0: vec4<f32>, m1: vec4<f32>, opacity: f32) -> GaussianHit {
    let r = gaussian_response(origin, dir, tmin, tmax, centre, m0, m1, opacity);
    // Entry into the shell; the closest approach when the ray passes outside it.
    let t_hit = r.t_star - sqrt(max(GAUSSIAN_SHELL_LEVEL - r.g_star, 0.0) / r.a);
    let geometric = 2.0 * gaussian_icov_mul(m0, m1, origin + r.t_star * dir - centre);
    var shading = gaussian_icov_mul(m0, m1, origin + t_hit * dir - centre);
    let len = length(shading);
    if (len <= 1e-20) {
        shading = -dir;
    } else {
        shading = shading / len;
    }
    if (dot(shading, dir) > 0.0) {
        shading = -shading;
    }
    return GaussianHit(r.t_star, t_hit, r.response, geometric, shading);
}

fn gaussian_transmittance(response: f32, kappa: f32) -> f32 {
    return exp(-kappa * response);
}

fn gaussian_any_hit(transmittance: f32, origin: vec3<f32>, dir: vec3<f32>, tmin: f32, tmax: f32,
                    centre: vec3<f32>, m0: vec4<f32>, m1: vec4<f32>, opacity: f32, kappa: f32) -> f32 {
    let r = gaussian_response(origin, dir, tmin, tmax, centre, m0, m1, opacity);
    return transmittance * gaussian_transmittance(r.response, kappa);
}

// Degree 0 or 1; `view` points from the viewer towards the splat.
fn gaussian_sh_color(band0: vec3<f32>, degree: f32, sh1_0: vec3<f32>, sh1_1: vec3<f32>, sh1_2: vec3<f32>,
                     view: vec3<f32>) -> vec3<f32> {
    var c = GAUSSIAN_SH_C0 * band0;
    if (degree >= 1.0) {
        c = c - GAUSSIAN_SH_C1 * view.y * sh1_0 + GAUSSIAN_SH_C1 * view.z * sh1_1 - GAUSSIAN_SH_C1 * view.x * sh1_2;
    }
    return max(c + vec3<f32>(0.5), vec3<f32>(0.0));
}
