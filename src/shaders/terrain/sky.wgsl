// src/shaders/terrain/sky.wgsl
// The terrain's sky background: one compute invocation per pixel of the sky
// texture evaluates the selected analytic model (Preetham, Hosek-Wilkie
// through its per-channel coefficients, or a cheap approximation) towards
// the pixel's view direction, fades it to the night sky while the sun sinks
// from 4 to 18 degrees below the horizon, adds the sun disk and its
// forward-scattering glow, and writes the exposed radiance tone-mapped with
// x / (x + 1): display-referred values in [0, 1), which the background pass
// encodes for display as the terrain encodes its own pixels. Z-up world.
// Assembled after the determinism include, the Hosek-Wilkie include, the
// Z-up axis and the analytic sky models (outdoor_lighting/).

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

// The sky model the kernel is specialised for (0 Preetham, 1 Hosek-Wilkie,
// 2 approximate); any other value reads it from the block at each pixel. A
// kernel compiled for one model leaves the other two out: a third of the
// compile, and no approximate sky evaluated per pixel only to be replaced.
override TERRAIN_SKY_MODEL: u32 = 255u;

const SKY_NIGHT_START_DEG: f32 = -4.0;
const SKY_NIGHT_FULL_DEG: f32 = -18.0;

fn sky_view_direction(pixel: vec2<u32>) -> vec3<f32> {
    let size = max(sky.size.xy, vec2<f32>(1.0));
    let ndc = vec2<f32>((f32(pixel.x) + 0.5) / size.x * 2.0 - 1.0, 1.0 - (f32(pixel.y) + 0.5) / size.y * 2.0);
    let far = det_mat4_mul_vec4(sky_camera.inv_view_proj, vec4<f32>(ndc, 1.0, 1.0));
    let near = det_mat4_mul_vec4(sky_camera.inv_view_proj, vec4<f32>(ndc, 0.0, 1.0));
    return det_normalize3(det_div3(far.xyz, vec3<f32>(far.w)) - det_div3(near.xyz, vec3<f32>(near.w)));
}

fn sky_hosek_channel(c: u32, cos_theta: f32, gamma: f32, cos_gamma: f32) -> f32 {
    let r = sky.hosek_i_radiance[c];
    return hosek_wilkie_channel(sky.hosek_a_to_c[c], sky.hosek_e_to_h[c], r.x, r.y, cos_theta, gamma, cos_gamma);
}

// 0 while the sun is above -4 degrees, 1 once it is 18 degrees below the
// horizon (the end of astronomical twilight), linear in its altitude between.
fn night_weight(sun: vec3<f32>) -> f32 {
    let altitude_deg = det_asin(clamp(sun.z, -1.0, 1.0)) * (180.0 / SKY_PI);
    return clamp((SKY_NIGHT_START_DEG - altitude_deg) / (SKY_NIGHT_START_DEG - SKY_NIGHT_FULL_DEG), 0.0, 1.0);
}

fn sky_fade_to_night(day: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    return mix(day, SKY_NIGHT_COLOUR, night_weight(sun));
}

fn analytic_sky(dir: vec3<f32>) -> vec3<f32> {
    let sun = det_normalize3(sky.sun_direction.xyz + SKY_UP_NUDGE);
    var model = TERRAIN_SKY_MODEL;
    if (model > 2u) {
        model = sky_setting(u32(sky.model.x + 0.5));
    }
    return analytic_sky_radiance(dir, sun, model, sky.model.y, sky.model.z, sky.size.z, sky.sun_direction.w);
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
