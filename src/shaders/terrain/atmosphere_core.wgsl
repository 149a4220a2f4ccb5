// src/shaders/terrain/atmosphere_core.wgsl
// The atmosphere evaluation core shared by the terrain program and the sky
// kernels: Rayleigh and Mie scattering coefficients, their phase functions,
// optical depth along a ray through an exponential atmosphere over a
// spherical planet, transmittance, and the single scattering along a view
// segment. Lengths are metres; the planet centre sits at
// (0, 0, -bottom radius) in a Z-up frame whose origin is the ground.
// Assembled after the determinism include; declares no bindings.

const ATMO_PI: f32 = 3.14159265359;
const ATMO_RAYLEIGH_SCATTERING: vec3<f32> = vec3<f32>(5.802e-6, 13.558e-6, 33.1e-6);
const ATMO_MIE_SCATTERING: f32 = 3.996e-6;
const ATMO_MIE_EXTINCTION: f32 = 4.44e-6;
const ATMO_OZONE_ABSORPTION_PER_DU: vec3<f32> = vec3<f32>(0.650e-9, 1.881e-9, 0.085e-9);

struct AtmosphereParams {
    bottom_radius: f32,
    top_radius: f32,
    rayleigh_scale_height: f32,
    mie_scale_height: f32,
    mie_g: f32,
    turbidity: f32,
    ozone_du: f32,
    _pad: f32,
}

fn atmo_default_params() -> AtmosphereParams {
    return AtmosphereParams(6360000.0, 6460000.0, 8000.0, 1200.0, 0.8, 2.0, 300.0, 0.0);
}

// Rayleigh phase: 3 / (16 pi) (1 + cos^2).
fn atmo_rayleigh_phase(cos_theta: f32) -> f32 {
    return det_barrier(3.0 / (16.0 * ATMO_PI)) * det_barrier(1.0 + det_barrier(cos_theta * cos_theta));
}

// Cornette-Shanks form of the Henyey-Greenstein phase, normalised over the sphere.
fn atmo_mie_phase(cos_theta: f32, g: f32) -> f32 {
    let g2 = det_barrier(g * g);
    let num = det_barrier(det_barrier(3.0 * (1.0 - g2)) * det_barrier(1.0 + det_barrier(cos_theta * cos_theta)));
    let den_base = max(det_barrier(1.0 + g2 - det_barrier(2.0 * g * cos_theta)), 1e-4);
    let den = det_barrier(det_barrier(8.0 * ATMO_PI) * det_barrier(2.0 + g2)) * det_pow(den_base, 1.5);
    return det_div(num, den);
}

// Mie scattering grows with turbidity (1 = clear air).
fn atmo_mie_scale(turbidity: f32) -> f32 {
    return max(det_barrier(turbidity - 0.8), 0.05);
}

// Height above ground of a point in the ground-origin frame.
fn atmo_altitude(p: vec3<f32>, params: AtmosphereParams) -> f32 {
    let c = vec3<f32>(p.x, p.y, p.z + params.bottom_radius);
    return det_length3(c) - params.bottom_radius;
}

// Distance along a unit direction from an origin to the top of the
// atmosphere (0 when the ray misses the shell).
fn atmo_distance_to_top(origin: vec3<f32>, dir: vec3<f32>, params: AtmosphereParams) -> f32 {
    let c = vec3<f32>(origin.x, origin.y, origin.z + params.bottom_radius);
    let b = det_dot3(c, dir);
    let cc = det_dot3(c, c) - det_barrier(params.top_radius * params.top_radius);
    let disc = det_barrier(b * b) - cc;
    if (disc < 0.0) {
        return 0.0;
    }
    return max(-b + det_sqrt(disc), 0.0);
}

// An atmosphere with the terms of its densities and extinction that no
// sample changes: a march forms it once and takes it to each of its
// samples, which would otherwise form these terms again every time.
struct AtmoMedium {
    params: AtmosphereParams,
    inverse_scale_heights: vec2<f32>,  // Rayleigh, Mie
    mie_extinction: f32,
    mie_scattering: f32,
    ozone_absorption: vec3<f32>,
}

fn atmo_medium(params: AtmosphereParams) -> AtmoMedium {
    let mie_scale = atmo_mie_scale(params.turbidity);
    return AtmoMedium(params, vec2<f32>(det_rcp(params.rayleigh_scale_height), det_rcp(params.mie_scale_height)),
                      det_barrier(ATMO_MIE_EXTINCTION * mie_scale), det_barrier(ATMO_MIE_SCATTERING * mie_scale),
                      det_barrier3(ATMO_OZONE_ABSORPTION_PER_DU * params.ozone_du));
}

// Rayleigh and Mie densities (relative to sea level) at an altitude.
fn atmo_densities(altitude: f32, medium: AtmoMedium) -> vec2<f32> {
    let h = det_barrier(-max(altitude, 0.0));
    return vec2<f32>(det_exp(det_barrier(h * medium.inverse_scale_heights.x)),
                     det_exp(det_barrier(h * medium.inverse_scale_heights.y)));
}

fn atmo_extinction(densities: vec2<f32>, medium: AtmoMedium) -> vec3<f32> {
    let ozone = medium.ozone_absorption * densities.x;
    let mie = vec3<f32>(det_barrier(medium.mie_extinction * densities.y));
    return det_barrier3(ATMO_RAYLEIGH_SCATTERING * densities.x) + mie + ozone;
}

// Transmittance along a segment, integrated with a fixed number of steps.
fn atmo_transmittance(origin: vec3<f32>, dir: vec3<f32>, distance: f32, medium: AtmoMedium) -> vec3<f32> {
    let steps = 8u;
    let dt = det_div(distance, f32(steps));
    var optical = vec3<f32>(0.0);
    for (var i = 0u; i < steps; i = i + 1u) {
        let t = det_barrier((f32(i) + 0.5) * dt);
        let p = origin + det_barrier3(dir * t);
        let d = atmo_densities(atmo_altitude(p, medium.params), medium);
        optical = optical + det_barrier3(atmo_extinction(d, medium) * dt);
    }
    return det_exp3(-optical);
}

// Single scattering along a view segment of `distance` metres from
// `origin`, for a sun of unit irradiance along `sun_dir`, kept apart by
// scatterer and without the phase functions: the in-scattered radiance is
// rayleigh x the Rayleigh phase + mie x the Mie phase of the angle between
// the view and the sun. The caller ends the segment at the top of the
// atmosphere at the latest (atmo_distance_to_top): past it nothing scatters.
struct AtmoScatteringSums {
    rayleigh: vec3<f32>,
    mie: vec3<f32>,
    transmittance: vec3<f32>,
}

fn atmo_scattering_sums(origin: vec3<f32>, view_dir: vec3<f32>, sun_dir: vec3<f32>, distance: f32,
                        medium: AtmoMedium) -> AtmoScatteringSums {
    let steps = 12u;
    let dt = det_div(distance, f32(steps));
    var optical = vec3<f32>(0.0);
    var rayleigh = vec3<f32>(0.0);
    var mie = vec3<f32>(0.0);
    for (var i = 0u; i < steps; i = i + 1u) {
        let t = det_barrier((f32(i) + 0.5) * dt);
        let p = origin + det_barrier3(view_dir * t);
        let d = atmo_densities(atmo_altitude(p, medium.params), medium);
        optical = optical + det_barrier3(atmo_extinction(d, medium) * dt);
        let to_sun = atmo_distance_to_top(p, sun_dir, medium.params);
        let sun_t = atmo_transmittance(p, sun_dir, to_sun, medium);
        let lit = det_barrier3(det_barrier3(det_exp3(-optical) * sun_t) * dt);
        rayleigh = rayleigh + det_barrier3(lit * det_barrier3(ATMO_RAYLEIGH_SCATTERING * d.x));
        mie = mie + det_barrier3(lit * det_barrier(medium.mie_scattering * d.y));
    }
    return AtmoScatteringSums(rayleigh, mie, det_exp3(-optical));
}

// In-scattered radiance and transmittance of a view segment.
struct AtmoRadiance {
    inscatter: vec3<f32>,
    transmittance: vec3<f32>,
}

// VODUZA table evaluation for images that were rendered without an
// atmosphere (the terrain reference's aerial perspective): the tables'
// unit coordinates, the quadrilinear lookup of the accumulated-scattering
// table with its (height, nu) slices in depth, the geometry of a straight
// segment over a spherical planet, and the spectral transmittance of such a
// segment. The tables' frame has y vertical; lengths are metres.

const VODUZA_EVAL_MAX_DISTANCE: f32 = 20000000.0;
const VODUZA_EVAL_MAX_CAMERA_HEIGHT: f32 = 100000.0;

// The view and sun cosine axes: (sign(mu) sqrt|mu| + 1) / 2.
fn voduza_eval_mu_unit(mu: f32) -> f32 {
    let m = clamp(mu, -1.0, 1.0);
    let root = det_sqrt(abs(m));
    return det_barrier(0.5 * (select(root, -root, m < 0.0) + 1.0));
}

fn voduza_eval_nu_unit(nu: f32) -> f32 {
    return 1.0 - det_sqrt(max(det_barrier(0.5 * (1.0 - clamp(nu, -1.0, 1.0))), 0.0));
}

// The bake stores altitude = H u^2: slices are dense near the ground.
fn voduza_eval_height_unit(h_u: f32) -> f32 {
    return det_sqrt(clamp(h_u, 0.0, 1.0));
}

// In-scattered radiance per unit solar irradiance at the unit height h_u:
// quadrilinear over (height, nu, mu_sun, mu_view), the texel of corner
// (view i, sun j, height k, nu n) at (i, j, k x nu_count + n).
fn voduza_eval_scattering(lut: texture_3d<f32>, height_samples: u32, nu_samples: u32, h_u: f32, mu_s: f32,
                          mu_v: f32, nu: f32) -> vec3<f32> {
    let size = textureDimensions(lut);
    let hc = max(height_samples, 2u);
    let nc = max(nu_samples, 2u);
    let last = vec4<u32>(max(size.x, 1u) - 1u, max(size.y, 1u) - 1u, hc - 1u, nc - 1u);
    let c = vec4<f32>(det_barrier(voduza_eval_mu_unit(mu_v) * f32(last.x)),
                      det_barrier(voduza_eval_mu_unit(mu_s) * f32(last.y)),
                      det_barrier(voduza_eval_height_unit(h_u) * f32(last.z)),
                      det_barrier(voduza_eval_nu_unit(nu) * f32(last.w)));
    let base = floor(c);
    let lower = min(vec4<u32>(max(base, vec4<f32>(0.0))), last);
    let upper = min(lower + vec4<u32>(1u), last);
    let t = c - base;
    let clamp_at = vec3<i32>(i32(max(size.x, 1u) - 1u), i32(max(size.y, 1u) - 1u), i32(max(size.z, 1u) - 1u));
    var sum = vec3<f32>(0.0);
    for (var k = 0u; k < 2u; k = k + 1u) {
        let hk = select(lower.z, upper.z, k == 1u);
        let wk = select(1.0 - t.z, t.z, k == 1u);
        for (var n = 0u; n < 2u; n = n + 1u) {
            let nn = select(lower.w, upper.w, n == 1u);
            let wn = select(1.0 - t.w, t.w, n == 1u);
            for (var j = 0u; j < 2u; j = j + 1u) {
                let sj = select(lower.y, upper.y, j == 1u);
                let wj = select(1.0 - t.y, t.y, j == 1u);
                for (var i = 0u; i < 2u; i = i + 1u) {
                    let vi = select(lower.x, upper.x, i == 1u);
                    let wi = select(1.0 - t.x, t.x, i == 1u);
                    let w = det_barrier(det_barrier(det_barrier(wk * wn) * wj) * wi);
                    let texel = min(vec3<i32>(i32(vi), i32(sj), i32(hk * nc + nn)), clamp_at);
                    sum = det_barrier3(sum + det_barrier3(textureLoad(lut, texel, 0).rgb * w));
                }
            }
        }
    }
    return max(sum, vec3<f32>(0.0));
}

// The distance from the planet centre after `d` metres from a camera
// `h_c` above the ground along a ray of vertical cosine `mu`.
fn voduza_eval_radius_at(h_c: f32, mu: f32, d: f32, bottom: f32) -> f32 {
    let r0 = max(bottom, 1.0) + clamp(h_c, 0.0, VODUZA_EVAL_MAX_CAMERA_HEIGHT);
    let dd = clamp(d, 0.0, VODUZA_EVAL_MAX_DISTANCE);
    let sum = det_barrier(det_barrier(r0 * r0) + det_barrier(dd * dd)) +
              det_barrier(det_barrier(det_barrier(2.0 * r0) * dd) * clamp(mu, -1.0, 1.0));
    return det_sqrt(max(sum, 0.0));
}

fn voduza_eval_altitude(h_c: f32, mu: f32, d: f32, bottom: f32) -> f32 {
    return clamp(voduza_eval_radius_at(h_c, mu, d, bottom) - max(bottom, 1.0), 0.0, VODUZA_EVAL_MAX_CAMERA_HEIGHT);
}

// The view and sun cosines at the segment's far end: (mu_v', mu_s').
fn voduza_eval_endpoint_cosines(h_c: f32, mu_v: f32, mu_s: f32, nu: f32, d: f32, bottom: f32) -> vec2<f32> {
    let r0 = max(bottom, 1.0) + clamp(h_c, 0.0, VODUZA_EVAL_MAX_CAMERA_HEIGHT);
    let dd = clamp(d, 0.0, VODUZA_EVAL_MAX_DISTANCE);
    let r1 = max(voduza_eval_radius_at(h_c, mu_v, d, bottom), 1.0);
    let view = det_div(det_barrier(r0 * mu_v) + dd, r1);
    let sun = det_div(det_barrier(r0 * mu_s) + det_barrier(dd * nu), r1);
    return clamp(vec2<f32>(view, sun), vec2<f32>(-1.0), vec2<f32>(1.0));
}

// CIE 1931 2-degree colour matching at 380, 420, ..., 780 nm, and the
// linear sRGB of the flat unit spectrum (divided out: white stays white).
const VODUZA_EVAL_CIE_X = array<f32, 11>(0.001368, 0.13438, 0.2908, 0.0049, 0.2904, 0.9163, 0.85445, 0.1649,
                                         0.011359, 0.00069, 0.000042);
const VODUZA_EVAL_CIE_Y = array<f32, 11>(0.000039, 0.004, 0.06, 0.323, 0.954, 0.87, 0.381, 0.061, 0.004102,
                                         0.0002492, 0.000015);
const VODUZA_EVAL_CIE_Z = array<f32, 11>(0.00645, 0.6456, 1.6692, 0.272, 0.0203, 0.00165, 0.00019, 0.0, 0.0,
                                         0.0, 0.0);

// Transmittance of the segment of length `d` from the camera: Rayleigh,
// Mie and ozone columns from sixteen midpoint altitudes, eleven wavelengths
// to linear sRGB, clamped to [0, 1].
fn voduza_eval_segment_transmittance(d: f32, h_c: f32, mu: f32, bottom: f32, density_scale: f32, turbidity: f32,
                                     ozone_du: f32) -> vec3<f32> {
    let dd = clamp(d, 0.0, VODUZA_EVAL_MAX_DISTANCE);
    let hc = clamp(h_c, 0.0, VODUZA_EVAL_MAX_CAMERA_HEIGHT);
    var rayleigh_sum = 0.0;
    var mie_sum = 0.0;
    var ozone_sum = 0.0;
    for (var k = 0u; k < 16u; k = k + 1u) {
        let at = det_div(det_barrier(dd * (f32(k) + 0.5)), 16.0);
        let h = voduza_eval_altitude(hc, mu, at, bottom);
        rayleigh_sum = det_barrier(rayleigh_sum + det_exp(det_div(-h, 8000.0)));
        mie_sum = det_barrier(mie_sum + det_exp(det_div(-h, 1200.0)));
        ozone_sum = det_barrier(ozone_sum + max(1.0 - abs(det_div(h - 25000.0, 15000.0)), 0.0));
    }
    let path = det_barrier(det_barrier(dd * density_scale) * 0.0625);
    let rayleigh = det_barrier(path * rayleigh_sum);
    let mie = det_barrier(path * mie_sum);
    let ozone = det_div(det_barrier(det_barrier(path * ozone_sum) * ozone_du), 300.0);
    var xyz = vec3<f32>(0.0);
    for (var l = 0u; l < 11u; l = l + 1u) {
        let lambda = 380.0 + 40.0 * f32(l);
        let q = det_div(550.0, lambda);
        let q2 = det_barrier(q * q);
        let beta_r = det_barrier(1.2989e-5 * det_barrier(q2 * q2));
        let beta_m = det_barrier(det_barrier(1e-5 * turbidity) * q);
        let z = det_div(lambda - 600.0, 85.0);
        let beta_o = det_barrier(1.2e-6 * det_exp(det_barrier(-0.5 * det_barrier(z * z))));
        let optical = det_barrier(det_barrier(det_barrier(beta_r * rayleigh) + det_barrier(beta_m * mie)) +
                                  det_barrier(beta_o * ozone));
        let weight = select(1.0, 0.5, l == 0u || l == 10u);
        let tw = det_barrier(det_exp(-max(optical, 0.0)) * weight);
        xyz = det_barrier3(xyz + det_barrier3(vec3<f32>(VODUZA_EVAL_CIE_X[l], VODUZA_EVAL_CIE_Y[l],
                                                        VODUZA_EVAL_CIE_Z[l]) * tw));
    }
    let r = det_barrier(det_barrier(det_barrier(3.2404542 * xyz.x) - det_barrier(1.5371385 * xyz.y)) -
                        det_barrier(0.4985314 * xyz.z));
    let g = det_barrier(det_barrier(det_barrier(-0.969266 * xyz.x) + det_barrier(1.8760108 * xyz.y)) +
                        det_barrier(0.041556 * xyz.z));
    let b = det_barrier(det_barrier(det_barrier(0.0556434 * xyz.x) - det_barrier(0.2040259 * xyz.y)) +
                        det_barrier(1.0572252 * xyz.z));
    let rgb = vec3<f32>(det_div(r, 3.2613921), det_div(g, 2.5069624), det_div(b, 2.3679786));
    return clamp(rgb, vec3<f32>(0.0), vec3<f32>(1.0));
}
