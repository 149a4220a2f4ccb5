// The viewer's sky: one compute invocation per pixel of the sky texture
// evaluates the selected analytic model (Preetham, Hosek-Wilkie through its
// per-channel coefficients, or a cheap approximation) towards the pixel's
// view direction at the far plane, fades it to the night sky while the sun
// sinks from 4 to 18 degrees below the horizon, adds the sun disk and its
// forward-scattering glow, exposes, and stores x / (x + 1) per channel.
// Y-up world, camera-relative. Assembled after the determinism include, the
// Hosek-Wilkie include, the Y-up axis and the analytic sky models
// (outdoor_lighting/).

struct SkyParams {
    sun_direction_turbidity: vec4<f32>,
    ground_albedo_sun_size_sun_intensity_exposure: vec4<f32>,
    model_pad: vec4<u32>,
    hosek_coeffs_a_d: array<vec4<f32>, 3>,
    hosek_coeffs_e_h: array<vec4<f32>, 3>,
    hosek_coeff_i: vec4<f32>,
    hosek_radiance: vec4<f32>,
}

struct SkyCamera {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    inv_view: mat4x4<f32>,
    inv_proj: mat4x4<f32>,
    eye_position: vec4<f32>,
    size: vec4<f32>,  // width, height, 1 / width, 1 / height
}

// Read-only storage, not a uniform block: lavapipe puts the uniform values
// a program's branches depend on into it as constants at each dispatch and
// keeps every copy it compiles; it does not look into storage.
@group(0) @binding(0) var<storage, read> sky: SkyParams;
@group(0) @binding(1) var sky_out: texture_storage_2d<rgba16float, write>;
@group(1) @binding(0) var<uniform> sky_camera: SkyCamera;

// The sun's angular radius at size 1.
const SKY_SUN_RADIUS: f32 = 0.00935;

fn sky_view_direction(pixel: vec2<u32>) -> vec3<f32> {
    let uv = (vec2<f32>(pixel) + vec2<f32>(0.5)) * sky_camera.size.zw;
    let ndc = vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 1.0, 1.0);
    let far = det_mat4_mul_vec4(sky_camera.inv_proj, ndc);
    let view_dir = det_normalize3(det_div3(far.xyz, vec3<f32>(far.w)));
    let world = det_mat4_mul_vec4(sky_camera.inv_view, vec4<f32>(view_dir, 0.0));
    return det_normalize3(world.xyz);
}

fn sky_hosek_channel(c: u32, cos_theta: f32, gamma: f32, cos_gamma: f32) -> f32 {
    return hosek_wilkie_channel(sky.hosek_coeffs_a_d[c], sky.hosek_coeffs_e_h[c], sky.hosek_coeff_i[c],
                                sky.hosek_radiance[c], cos_theta, gamma, cos_gamma);
}

// 1 by day, 0 once the sun is 18 degrees below the horizon, smoothstep on
// its altitude between -18 and -4 degrees.
fn day_weight(sun: vec3<f32>) -> f32 {
    let altitude_deg = det_asin(clamp(sun.y, -1.0, 1.0)) * (180.0 / SKY_PI);
    return det_smoothstep(-18.0, -4.0, altitude_deg);
}

fn sky_fade_to_night(day: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    return mix(SKY_NIGHT_COLOUR, day, day_weight(sun));
}

fn analytic_sky(dir: vec3<f32>) -> vec3<f32> {
    let sun = det_normalize3(sky.sun_direction_turbidity.xyz + SKY_UP_NUDGE);
    let model = sky_setting(sky.model_pad.x);
    let settings = sky.ground_albedo_sun_size_sun_intensity_exposure;
    let sun_radius = SKY_SUN_RADIUS * max(settings.y, 0.0);
    return analytic_sky_radiance(dir, sun, model, sky.sun_direction_turbidity.w, settings.x, sun_radius, settings.z);
}

@compute @workgroup_size(8, 8, 1)
fn cs_render_sky(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    let size = textureDimensions(sky_out);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let dir = sky_view_direction(id.xy);
    let exposed = analytic_sky(dir) * max(sky.ground_albedo_sun_size_sun_intensity_exposure.w, 0.0);
    textureStore(sky_out, vec2<i32>(id.xy), vec4<f32>(sky_tone_map(exposed), 1.0));
}
