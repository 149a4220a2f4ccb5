// The viewer's sky: one compute invocation per pixel of the sky texture
// evaluates the selected analytic model (Preetham, Hosek-Wilkie through its
// per-channel coefficients, or a cheap approximation) towards the pixel's
// view direction at the far plane, fades it to the night sky while the sun
// sinks from 4 to 18 degrees below the horizon, adds the sun disk and its
// forward-scattering glow, exposes, and stores x / (x + 1) per channel.
// Y-up world, camera-relative. Assembled after the determinism include and
// the Hosek-Wilkie include.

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

const SKY_PI: f32 = 3.14159265359;
const SKY_SUN_COLOUR: vec3<f32> = vec3<f32>(1.0, 0.95, 0.85);
// The sun's angular radius at size 1.
const SKY_SUN_RADIUS: f32 = 0.00935;
const SKY_GLOW_STRENGTH: f32 = 0.05;
const SKY_GLOW_SHARPNESS: f32 = 64.0;
const SKY_NIGHT_COLOUR: vec3<f32> = vec3<f32>(0.002, 0.003, 0.008);

fn sky_view_direction(pixel: vec2<u32>) -> vec3<f32> {
    let uv = (vec2<f32>(pixel) + vec2<f32>(0.5)) * sky_camera.size.zw;
    let ndc = vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 1.0, 1.0);
    let far = det_mat4_mul_vec4(sky_camera.inv_proj, ndc);
    let view_dir = det_normalize3(det_div3(far.xyz, vec3<f32>(far.w)));
    let world = det_mat4_mul_vec4(sky_camera.inv_view, vec4<f32>(view_dir, 0.0));
    return det_normalize3(world.xyz);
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
    let theta = det_acos(clamp(dir.y, 0.0, 1.0));
    let theta_s = det_acos(clamp(sun.y, 0.0, 1.0));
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
    let horizon = det_pow(1.0 - clamp(dir.y, 0.0, 1.0), 3.0);
    let warm = clamp(horizon + det_pow(max(det_dot3(dir, sun), 0.0), 8.0) * 0.5, 0.0, 1.0);
    return mix(vec3<f32>(0.45, 0.65, 1.0), vec3<f32>(1.0, 0.85, 0.7), warm) * luminance;
}

fn hosek_channel(c: u32, cos_theta: f32, gamma: f32, cos_gamma: f32) -> f32 {
    return hosek_wilkie_channel(sky.hosek_coeffs_a_d[c], sky.hosek_coeffs_e_h[c], sky.hosek_coeff_i[c],
                                sky.hosek_radiance[c], cos_theta, gamma, cos_gamma);
}

fn hosek(dir: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    let cos_theta = max(dir.y, 0.0);
    let cos_gamma = clamp(det_dot3(dir, sun), -1.0, 1.0);
    let gamma = det_acos(cos_gamma);
    return vec3<f32>(hosek_channel(0u, cos_theta, gamma, cos_gamma), hosek_channel(1u, cos_theta, gamma, cos_gamma),
                     hosek_channel(2u, cos_theta, gamma, cos_gamma)) * 0.01;
}

fn approximate_sky(dir: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    let up = clamp(dir.y, -1.0, 1.0);
    let zenith = vec3<f32>(0.25, 0.45, 0.85);
    let horizon = vec3<f32>(0.75, 0.82, 0.9);
    let ground = vec3<f32>(0.3, 0.28, 0.25) * max(sky.ground_albedo_sun_size_sun_intensity_exposure.x, 0.0);
    let sky_col = mix(horizon, zenith, det_pow(max(up, 0.0), 0.5));
    let glow = vec3<f32>(1.0, 0.8, 0.6) * det_pow(max(det_dot3(dir, sun), 0.0), 16.0) * 0.5;
    return select(ground, sky_col + glow, up >= 0.0);
}

fn sun_disk(dir: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    let radius = SKY_SUN_RADIUS * max(sky.ground_albedo_sun_size_sun_intensity_exposure.y, 0.0);
    let mask = det_smoothstep(det_cos(radius * 1.5), det_cos(radius), det_dot3(dir, sun));
    return SKY_SUN_COLOUR * mask * max(sky.ground_albedo_sun_size_sun_intensity_exposure.z, 0.0);
}

// Light scattered forward by the haze around the sun.
fn sun_glow(dir: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    let lobe = det_pow(max(det_dot3(dir, sun), 0.0), SKY_GLOW_SHARPNESS);
    return SKY_SUN_COLOUR * (SKY_GLOW_STRENGTH * lobe * max(sky.ground_albedo_sun_size_sun_intensity_exposure.z, 0.0));
}

// 1 by day, 0 once the sun is 18 degrees below the horizon, smoothstep on
// its altitude between -18 and -4 degrees.
fn day_weight(sun: vec3<f32>) -> f32 {
    let altitude_deg = det_asin(clamp(sun.y, -1.0, 1.0)) * (180.0 / SKY_PI);
    return det_smoothstep(-18.0, -4.0, altitude_deg);
}

// A setting as a branch reads it: the value itself, through a texture query
// the driver cannot fold. lavapipe recompiles a program at every dispatch,
// and keeps every copy, when the uniform values its branches depend on, put
// in as constants, cut away part of it, as the sky model would.
fn sky_setting(value: u32) -> u32 {
    return select(value, 0u, textureDimensions(sky_out).x == 0u);
}

fn analytic_sky(dir: vec3<f32>) -> vec3<f32> {
    let sun = det_normalize3(sky.sun_direction_turbidity.xyz + vec3<f32>(0.0, 1e-6, 0.0));
    let model = sky_setting(sky.model_pad.x);
    var radiance = approximate_sky(dir, sun);
    if (model == 0u) {
        radiance = preetham(dir, sun, sky.sun_direction_turbidity.w);
    } else if (model == 1u) {
        radiance = hosek(dir, sun);
    }
    radiance = mix(SKY_NIGHT_COLOUR, radiance + sun_glow(dir, sun), day_weight(sun));
    if (dir.y > 0.0) {
        radiance = radiance + sun_disk(dir, sun);
    }
    return radiance;
}

@compute @workgroup_size(8, 8, 1)
fn cs_render_sky(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    let size = textureDimensions(sky_out);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let dir = sky_view_direction(id.xy);
    let exposed = max(analytic_sky(dir) * max(sky.ground_albedo_sun_size_sun_intensity_exposure.w, 0.0), vec3<f32>(0.0));
    textureStore(sky_out, vec2<i32>(id.xy), vec4<f32>(det_div3(exposed, exposed + vec3<f32>(1.0)), 1.0));
}
