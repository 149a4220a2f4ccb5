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

// Rayleigh and Mie densities (relative to sea level) at an altitude.
fn atmo_densities(altitude: f32, params: AtmosphereParams) -> vec2<f32> {
    let h = max(altitude, 0.0);
    return vec2<f32>(det_exp(det_div(-h, params.rayleigh_scale_height)), det_exp(det_div(-h, params.mie_scale_height)));
}

fn atmo_extinction(densities: vec2<f32>, params: AtmosphereParams) -> vec3<f32> {
    let mie = det_barrier(ATMO_MIE_EXTINCTION * atmo_mie_scale(params.turbidity));
    let ozone = det_barrier3(ATMO_OZONE_ABSORPTION_PER_DU * params.ozone_du) * densities.x;
    return det_barrier3(ATMO_RAYLEIGH_SCATTERING * densities.x) + vec3<f32>(det_barrier(mie * densities.y)) + ozone;
}

// Transmittance along a segment, integrated with a fixed number of steps.
fn atmo_transmittance(origin: vec3<f32>, dir: vec3<f32>, distance: f32, params: AtmosphereParams) -> vec3<f32> {
    let steps = 8u;
    let dt = det_div(distance, f32(steps));
    var optical = vec3<f32>(0.0);
    for (var i = 0u; i < steps; i = i + 1u) {
        let t = det_barrier((f32(i) + 0.5) * dt);
        let p = origin + det_barrier3(dir * t);
        optical = optical + det_barrier3(atmo_extinction(atmo_densities(atmo_altitude(p, params), params), params) * dt);
    }
    return det_exp3(-optical);
}

// Single scattering along a view segment from `origin`, for a sun of unit
// irradiance along `sun_dir`, kept apart by scatterer and without the
// phase functions: the in-scattered radiance is rayleigh x the Rayleigh
// phase + mie x the Mie phase of the angle between the view and the sun.
// The segment ends at `max_distance` or at the top of the atmosphere.
struct AtmoScatteringSums {
    rayleigh: vec3<f32>,
    mie: vec3<f32>,
    transmittance: vec3<f32>,
}

fn atmo_scattering_sums(origin: vec3<f32>, view_dir: vec3<f32>, sun_dir: vec3<f32>, max_distance: f32,
                        params: AtmosphereParams) -> AtmoScatteringSums {
    let top = atmo_distance_to_top(origin, view_dir, params);
    let distance = min(top, max_distance);
    let steps = 12u;
    let dt = det_div(distance, f32(steps));
    let mie_scattering = det_barrier(ATMO_MIE_SCATTERING * atmo_mie_scale(params.turbidity));
    var optical = vec3<f32>(0.0);
    var rayleigh = vec3<f32>(0.0);
    var mie = vec3<f32>(0.0);
    for (var i = 0u; i < steps; i = i + 1u) {
        let t = det_barrier((f32(i) + 0.5) * dt);
        let p = origin + det_barrier3(view_dir * t);
        let d = atmo_densities(atmo_altitude(p, params), params);
        optical = optical + det_barrier3(atmo_extinction(d, params) * dt);
        let to_sun = atmo_distance_to_top(p, sun_dir, params);
        let sun_t = atmo_transmittance(p, sun_dir, to_sun, params);
        let lit = det_barrier3(det_barrier3(det_exp3(-optical) * sun_t) * dt);
        rayleigh = rayleigh + det_barrier3(lit * det_barrier3(ATMO_RAYLEIGH_SCATTERING * d.x));
        mie = mie + det_barrier3(lit * det_barrier(mie_scattering * d.y));
    }
    return AtmoScatteringSums(rayleigh, mie, det_exp3(-optical));
}

// In-scattered radiance and transmittance of a view segment.
struct AtmoRadiance {
    inscatter: vec3<f32>,
    transmittance: vec3<f32>,
}
