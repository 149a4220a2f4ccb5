// src/shaders/terrain/sky.wgsl
// The terrain's sky background: one compute invocation per pixel of the sky
// texture evaluates the selected analytic model (Preetham, Hosek-Wilkie
// through its per-channel coefficients, or a cheap approximation) towards
// the pixel's view direction, fades it to the night sky while the sun sinks
// from 4 to 18 degrees below the horizon, adds the sun disk and its
// forward-scattering glow, and writes the exposed radiance tone-mapped with
// x / (x + 1): display-referred values in [0, 1), which the background pass
// encodes for display as the terrain encodes its own pixels. Z-up world.
// Assembled after the determinism include and the Hosek-Wilkie include.

struct SkyParams {
    sun_direction: vec4<f32>,  // towards the sun, sun intensity
    model: vec4<f32>,          // model (0 Preetham, 1 Hosek-Wilkie, 2 approximate, 3 VODUZA), turbidity, ground albedo, exposure
    size: vec4<f32>,           // width, height, sun angular radius (radians), 0
    hosek_a_to_c: array<vec4<f32>, 3>,  // per channel: A, B, C, D
    hosek_e_to_h: array<vec4<f32>, 3>,  // per channel: E, F, G, H
    hosek_i_radiance: array<vec4<f32>, 3>,  // per channel: I, radiance, 0, 0
}

struct SkyCamera {
    inv_view_proj: mat4x4<f32>,
    camera_pos: vec4<f32>,
}

// Read-only storage, not a uniform block: lavapipe puts the uniform values a
// program's branches depend on alone into it as constants at each dispatch,
// and when that cuts away half of the kernel (as the sky model's would) it
// compiles that copy and never frees it. It does not look into storage.
@group(0) @binding(0) var<storage, read> sky: SkyParams;
@group(0) @binding(1) var sky_out: texture_storage_2d<rgba16float, write>;
@group(1) @binding(0) var<uniform> sky_camera: SkyCamera;

const SKY_PI: f32 = 3.14159265359;
const SKY_SUN_COLOUR: vec3<f32> = vec3<f32>(1.0, 0.95, 0.85);
const SKY_GLOW_STRENGTH: f32 = 0.05;
const SKY_GLOW_SHARPNESS: f32 = 64.0;
// The moonless night sky, in the models' radiance scale.
const SKY_NIGHT_COLOUR: vec3<f32> = vec3<f32>(0.002, 0.003, 0.008);
const SKY_NIGHT_START_DEG: f32 = -4.0;
const SKY_NIGHT_FULL_DEG: f32 = -18.0;

fn sky_view_direction(pixel: vec2<u32>) -> vec3<f32> {
    let size = max(sky.size.xy, vec2<f32>(1.0));
    let ndc = vec2<f32>((f32(pixel.x) + 0.5) / size.x * 2.0 - 1.0, 1.0 - (f32(pixel.y) + 0.5) / size.y * 2.0);
    let far = det_mat4_mul_vec4(sky_camera.inv_view_proj, vec4<f32>(ndc, 1.0, 1.0));
    let near = det_mat4_mul_vec4(sky_camera.inv_view_proj, vec4<f32>(ndc, 0.0, 1.0));
    return det_normalize3(det_div3(far.xyz, vec3<f32>(far.w)) - det_div3(near.xyz, vec3<f32>(near.w)));
}

// Perez luminance distribution with Preetham's turbidity fits.
fn perez(theta: f32, gamma: f32, a: f32, b: f32, c: f32, d: f32, e: f32) -> f32 {
    let cos_theta = max(det_cos(theta), 0.01);
    let cos_gamma = det_cos(gamma);
    return det_barrier(1.0 + a * det_exp(det_div(b, cos_theta))) *
        det_barrier(1.0 + c * det_exp(d * gamma) + e * cos_gamma * cos_gamma);
}

fn preetham(dir: vec3<f32>, sun: vec3<f32>, turbidity: f32) -> vec3<f32> {
    let t = clamp(turbidity, 1.0, 10.0);
    let theta = det_acos(clamp(dir.z, 0.0, 1.0));
    let theta_s = det_acos(clamp(sun.z, 0.0, 1.0));
    let gamma = det_acos(clamp(det_dot3(dir, sun), -1.0, 1.0));
    let ay = 0.1787 * t - 1.463;
    let by = -0.3554 * t + 0.4275;
    let cy = -0.0227 * t + 5.3251;
    let dy = 0.1206 * t - 2.5771;
    let ey = -0.067 * t + 0.3703;
    let chi = (4.0 / 9.0 - t / 120.0) * (SKY_PI - 2.0 * theta_s);
    let zenith_y = max((4.0453 * t - 4.971) * tan(chi) - 0.2155 * t + 2.4192, 0.0) * 0.06;
    let num = perez(theta, gamma, ay, by, cy, dy, ey);
    let den = perez(0.0, theta_s, ay, by, cy, dy, ey);
    let luminance = zenith_y * det_div(num, max(den, 1e-4));
    // Bluer towards the zenith, warmer near the horizon and the sun.
    let horizon = det_pow(1.0 - clamp(dir.z, 0.0, 1.0), 3.0);
    let tint = mix(vec3<f32>(0.45, 0.65, 1.0), vec3<f32>(1.0, 0.85, 0.7), clamp(horizon + det_pow(max(det_dot3(dir, sun), 0.0), 8.0) * 0.5, 0.0, 1.0));
    return tint * luminance;
}

fn hosek_channel(c: u32, cos_theta: f32, gamma: f32, cos_gamma: f32) -> f32 {
    let r = sky.hosek_i_radiance[c];
    return hosek_wilkie_channel(sky.hosek_a_to_c[c], sky.hosek_e_to_h[c], r.x, r.y, cos_theta, gamma, cos_gamma);
}

fn hosek(dir: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    let cos_theta = max(dir.z, 0.0);
    let cos_gamma = clamp(det_dot3(dir, sun), -1.0, 1.0);
    let gamma = det_acos(cos_gamma);
    return vec3<f32>(hosek_channel(0u, cos_theta, gamma, cos_gamma), hosek_channel(1u, cos_theta, gamma, cos_gamma),
                     hosek_channel(2u, cos_theta, gamma, cos_gamma)) * 0.01;
}

fn approximate_sky(dir: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    let up = clamp(dir.z, -1.0, 1.0);
    let zenith = vec3<f32>(0.25, 0.45, 0.85);
    let horizon = vec3<f32>(0.75, 0.82, 0.9);
    let ground = vec3<f32>(0.3, 0.28, 0.25) * max(sky.model.z, 0.0);
    let sky_col = mix(horizon, zenith, det_pow(max(up, 0.0), 0.5));
    let glow = vec3<f32>(1.0, 0.8, 0.6) * det_pow(max(det_dot3(dir, sun), 0.0), 16.0) * 0.5;
    return select(ground, sky_col + glow, up >= 0.0);
}

// How much of the sun disk of angular radius `radius` covers a direction at
// cosine `cos_angle` from its centre: 1 inside, fading out by 1.5 radii.
fn sun_disk_mask(cos_angle: f32, radius: f32) -> f32 {
    return det_smoothstep(det_cos(radius * 1.5), det_cos(radius), cos_angle);
}

fn sun_disk(dir: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    return SKY_SUN_COLOUR * sun_disk_mask(det_dot3(dir, sun), sky.size.z) * max(sky.sun_direction.w, 0.0);
}

// Light scattered forward by the haze around the sun: a narrow lobe on the
// cosine to the sun.
fn sun_glow(dir: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    let lobe = det_pow(max(det_dot3(dir, sun), 0.0), SKY_GLOW_SHARPNESS);
    return SKY_SUN_COLOUR * (SKY_GLOW_STRENGTH * lobe * max(sky.sun_direction.w, 0.0));
}

// 0 while the sun is above -4 degrees, 1 once it is 18 degrees below the
// horizon (the end of astronomical twilight), linear in its altitude between.
fn night_weight(sun: vec3<f32>) -> f32 {
    let altitude_deg = det_asin(clamp(sun.z, -1.0, 1.0)) * (180.0 / SKY_PI);
    return clamp((SKY_NIGHT_START_DEG - altitude_deg) / (SKY_NIGHT_START_DEG - SKY_NIGHT_FULL_DEG), 0.0, 1.0);
}

// A setting as a branch reads it: the value itself, through a texture query
// the driver cannot fold. lavapipe recompiles a program at every dispatch,
// and keeps every copy, when the uniform values its branches depend on, put
// in as constants, cut away half of it, as the sky model would.
fn sky_setting(value: u32) -> u32 {
    return select(value, 0u, textureDimensions(sky_out).x == 0u);
}

fn analytic_sky(dir: vec3<f32>) -> vec3<f32> {
    let sun = det_normalize3(sky.sun_direction.xyz + vec3<f32>(0.0, 0.0, 1e-6));
    let model = sky_setting(u32(sky.model.x + 0.5));
    var radiance = approximate_sky(dir, sun);
    if (model == 0u) {
        radiance = preetham(dir, sun, sky.model.y);
    } else if (model == 1u) {
        radiance = hosek(dir, sun);
    }
    let night = night_weight(sun);
    radiance = mix(radiance + sun_glow(dir, sun), SKY_NIGHT_COLOUR, night);
    if (dir.z > 0.0) {
        radiance = radiance + sun_disk(dir, sun);
    }
    return radiance;
}

// Per channel x / (x + 1).
fn sky_tone_map(exposed: vec3<f32>) -> vec3<f32> {
    let x = max(exposed, vec3<f32>(0.0));
    return det_div3(x, x + vec3<f32>(1.0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_render_sky(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    let size = vec2<u32>(u32(sky.size.x), u32(sky.size.y));
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let dir = sky_view_direction(id.xy);
    let exposed = analytic_sky(dir) * max(sky.model.w, 0.0);
    textureStore(sky_out, vec2<i32>(id.xy), vec4<f32>(sky_tone_map(exposed), 1.0));
}
