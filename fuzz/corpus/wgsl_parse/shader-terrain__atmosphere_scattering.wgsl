// src/shaders/terrain/atmosphere_scattering.wgsl
// The VODUZA sky: radiance towards each pixel's direction read from the
// baked atmosphere tables, sampled exactly as the bake lays them out (the
// host reads them the same way, render/atmosphere/table_lookup.cpp):
// - transmittance, 2D: x the vertical cosine mu, linear over [-1, 1]; y the
//   altitude, linear over the atmosphere's height;
// - accumulated scattering (single plus higher orders, phase functions
//   included, per unit solar irradiance), 3D: x mu_view and y mu_sun with
//   the square-root cosine coordinate (sign(mu) sqrt|mu| + 1) / 2; the depth
//   holds one slice per (height, nu) pair, height index x nu count + nu
//   index, with the height coordinate sqrt(h / H) and the nu coordinate
//   1 - sqrt((1 - nu) / 2). The lookup interpolates each of the four axes on
//   its own, so interpolation across nu never leaves its height's block;
// - aerial perspective, 3D (distance, mu, height): only the mean
//   transmittance of a bounded segment, in alpha. The sky's rays run to the
//   top of the atmosphere, so the kernel does not read it.
// The tables' frame has y vertical, so the view direction is swapped into
// (x, z, y). Assembled after the determinism include, the sky kernel and
// the atmosphere core.

struct AtmosphereScatteringUniforms {
    planet_radii_path: vec4<f32>,              // bottom radius, top radius, max aerial distance, ozone (DU)
    mie_ground_scales: vec4<f32>,              // Mie g, ground albedo, Rayleigh and Mie scale heights
    sun_direction_intensity: vec4<f32>,        // sun (x, z, y of the terrain frame), sun intensity
    camera_exposure_density_model: vec4<f32>,  // camera altitude, exposure, aerial density, model (3)
    lut_dimensions0: vec4<u32>,                // transmittance mu, height; scattering mu view, mu sun
    lut_dimensions1: vec4<u32>,                // scattering height, nu; aerial distance, mu view
}

@group(2) @binding(0) var<uniform> voduza: AtmosphereScatteringUniforms;
@group(2) @binding(1) var voduza_transmittance: texture_2d<f32>;
@group(2) @binding(2) var voduza_scattering_lut: texture_3d<f32>;
@group(2) @binding(3) var voduza_aerial: texture_3d<f32>;

// The two samples around a coordinate in [0, 1] on an axis of `samples`
// points and the upper one's weight: (lower, upper, weight).
struct VoduzaAxis {
    lower: u32,
    upper: u32,
    weight: f32,
}

fn voduza_axis(coordinate: f32, samples: u32) -> VoduzaAxis {
    let last = samples - 1u;
    let t = coordinate * f32(last);
    let base = floor(t);
    let lower = select(0u, min(u32(base), last), base > 0.0);
    return VoduzaAxis(lower, min(lower + 1u, last), t - base);
}

fn voduza_corner(axis: VoduzaAxis, corner: u32) -> u32 {
    return select(axis.lower, axis.upper, corner == 1u);
}

fn voduza_corner_weight(axis: VoduzaAxis, corner: u32) -> f32 {
    return select(1.0 - axis.weight, axis.weight, corner == 1u);
}

fn voduza_cosine_coordinate(mu: f32) -> f32 {
    let m = clamp(mu, -1.0, 1.0);
    let root = det_sqrt(abs(m));
    return (select(root, -root, m < 0.0) + 1.0) * 0.5;
}

fn voduza_nu_coordinate(nu: f32) -> f32 {
    return 1.0 - det_sqrt(max((1.0 - clamp(nu, -1.0, 1.0)) * 0.5, 0.0));
}

fn voduza_height_coordinate(altitude: f32, height: f32) -> f32 {
    return det_sqrt(det_div(clamp(altitude, 0.0, height), height));
}

// In-scattered radiance per unit solar irradiance: quadrilinear over
// (height, nu, mu_sun, mu_view).
fn voduza_scattering(altitude: f32, height: f32, mu_sun: f32, mu_view: f32, nu: f32) -> vec3<f32> {
    let dims0 = voduza.lut_dimensions0;
    let dims1 = voduza.lut_dimensions1;
    let nu_count = dims1.y;
    let h = voduza_axis(voduza_height_coordinate(altitude, height), dims1.x);
    let n = voduza_axis(voduza_nu_coordinate(nu), nu_count);
    let s = voduza_axis(voduza_cosine_coordinate(mu_sun), dims0.w);
    let v = voduza_axis(voduza_cosine_coordinate(mu_view), dims0.z);
    var sum = vec3<f32>(0.0);
    for (var a = 0u; a < 2u; a = a + 1u) {
        for (var b = 0u; b < 2u; b = b + 1u) {
            let slice = voduza_corner(h, a) * nu_count + voduza_corner(n, b);
            for (var c = 0u; c < 2u; c = c + 1u) {
                for (var e = 0u; e < 2u; e = e + 1u) {
                    let w = det_barrier(det_barrier(det_barrier(voduza_corner_weight(h, a) * voduza_corner_weight(n, b)) *
                                                    voduza_corner_weight(s, c)) * voduza_corner_weight(v, e));
                    let texel = vec3<i32>(i32(voduza_corner(v, e)), i32(voduza_corner(s, c)), i32(slice));
                    sum = sum + det_barrier3(textureLoad(voduza_scattering_lut, texel, 0).rgb * w);
                }
            }
        }
    }
    return sum;
}

// Transmittance from the camera to the top of the atmosphere along a ray of
// vertical cosine `mu`: bilinear, both axes linear.
fn voduza_transmittance_towards(altitude: f32, height: f32, mu: f32) -> vec3<f32> {
    let m = voduza_axis((clamp(mu, -1.0, 1.0) + 1.0) * 0.5, voduza.lut_dimensions0.x);
    let h = voduza_axis(det_div(clamp(altitude, 0.0, height), height), voduza.lut_dimensions0.y);
    var sum = vec3<f32>(0.0);
    for (var a = 0u; a < 2u; a = a + 1u) {
        for (var b = 0u; b < 2u; b = b + 1u) {
            let w = det_barrier(voduza_corner_weight(h, a) * voduza_corner_weight(m, b));
            let texel = vec2<i32>(i32(voduza_corner(m, b)), i32(voduza_corner(h, a)));
            sum = sum + det_barrier3(textureLoad(voduza_transmittance, texel, 0).rgb * w);
        }
    }
    return sum;
}

@compute @workgroup_size(8, 8, 1)
fn cs_render_voduza_sky(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    let size = vec2<u32>(u32(sky.size.x), u32(sky.size.y));
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let terrain_dir = sky_view_direction(id.xy);
    let view = vec3<f32>(terrain_dir.x, terrain_dir.z, terrain_dir.y);
    let sun = det_normalize3(voduza.sun_direction_intensity.xyz);
    let intensity = voduza.sun_direction_intensity.w;
    let bottom = voduza.planet_radii_path.x;
    let height = voduza.planet_radii_path.y - bottom;
    let altitude = clamp(voduza.camera_exposure_density_model.x, 0.0, height);
    let nu = det_dot3(view, sun);

    var radiance = voduza_scattering(altitude, height, sun.y, view.y, nu) * intensity;
    // The sun is seen while its ray clears the planet: above the horizon's
    // cosine at this altitude.
    let ratio = det_div(bottom, bottom + altitude);
    let horizon = -det_sqrt(max(1.0 - ratio * ratio, 0.0));
    if (sun.y >= horizon) {
        let disk = sun_disk_mask(nu, sky.size.z) * intensity;
        radiance = radiance + voduza_transmittance_towards(altitude, height, sun.y) * disk;
    }
    let exposure = voduza.camera_exposure_density_model.y;
    textureStore(sky_out, vec2<i32>(id.xy), vec4<f32>(min(radiance * exposure, vec3<f32>(65504.0)), 1.0));
}
