// The analytic sky models every sky kernel evaluates: Preetham, Hosek-Wilkie
// through its per-channel coefficients, or a cheap approximation, towards a
// view direction, with the sun's forward-scattering glow, the sun disk above
// the horizon and the x / (x + 1) tone curve the sky textures store.
//
// Assembled after the determinism include, the Hosek-Wilkie include and one
// up-axis text (sky_up_z.wgsl or sky_up_y.wgsl: `sky_up`, `SKY_UP_NUDGE`).
// The kernel's own text declares `sky_out`, the storage texture the kernel
// writes, and defines the two parts that read its own blocks:
//   fn sky_hosek_channel(c: u32, cos_theta: f32, gamma: f32, cos_gamma: f32) -> f32
//   fn sky_fade_to_night(day: vec3<f32>, sun: vec3<f32>) -> vec3<f32>

const SKY_PI: f32 = 3.14159265359;
const SKY_SUN_COLOUR: vec3<f32> = vec3<f32>(1.0, 0.95, 0.85);
const SKY_GLOW_STRENGTH: f32 = 0.05;
const SKY_GLOW_SHARPNESS: f32 = 64.0;
// The moonless night sky, in the models' radiance scale.
const SKY_NIGHT_COLOUR: vec3<f32> = vec3<f32>(0.002, 0.003, 0.008);

// Perez luminance distribution with Preetham's turbidity fits.
fn perez(theta: f32, gamma: f32, a: f32, b: f32, c: f32, d: f32, e: f32) -> f32 {
    let cos_theta = max(det_cos(theta), 0.01);
    let cos_gamma = det_cos(gamma);
    return det_barrier(1.0 + a * det_exp(det_div(b, cos_theta))) *
        det_barrier(1.0 + c * det_exp(d * gamma) + e * cos_gamma * cos_gamma);
}

fn preetham(dir: vec3<f32>, sun: vec3<f32>, turbidity: f32) -> vec3<f32> {
    let t = clamp(turbidity, 1.0, 10.0);
    let theta = det_acos(clamp(sky_up(dir), 0.0, 1.0));
    let theta_s = det_acos(clamp(sky_up(sun), 0.0, 1.0));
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
    let horizon = det_pow(1.0 - clamp(sky_up(dir), 0.0, 1.0), 3.0);
    let warm = clamp(horizon + det_pow(max(det_dot3(dir, sun), 0.0), 8.0) * 0.5, 0.0, 1.0);
    return mix(vec3<f32>(0.45, 0.65, 1.0), vec3<f32>(1.0, 0.85, 0.7), warm) * luminance;
}

fn hosek(dir: vec3<f32>, sun: vec3<f32>) -> vec3<f32> {
    let cos_theta = max(sky_up(dir), 0.0);
    let cos_gamma = clamp(det_dot3(dir, sun), -1.0, 1.0);
    let gamma = det_acos(cos_gamma);
    return vec3<f32>(sky_hosek_channel(0u, cos_theta, gamma, cos_gamma),
                     sky_hosek_channel(1u, cos_theta, gamma, cos_gamma),
                     sky_hosek_channel(2u, cos_theta, gamma, cos_gamma)) * 0.01;
}

fn approximate_sky(dir: vec3<f32>, sun: vec3<f32>, ground_albedo: f32) -> vec3<f32> {
    let up = clamp(sky_up(dir), -1.0, 1.0);
    let zenith = vec3<f32>(0.25, 0.45, 0.85);
    let horizon = vec3<f32>(0.75, 0.82, 0.9);
    let ground = vec3<f32>(0.3, 0.28, 0.25) * max(ground_albedo, 0.0);
    let sky_col = mix(horizon, zenith, det_pow(max(up, 0.0), 0.5));
    let glow = vec3<f32>(1.0, 0.8, 0.6) * det_pow(max(det_dot3(dir, sun), 0.0), 16.0) * 0.5;
    return select(ground, sky_col + glow, up >= 0.0);
}

// How much of the sun disk of angular radius `radius` covers a direction at
// cosine `cos_angle` from its centre: 1 inside, fading out by 1.5 radii.
fn sun_disk_mask(cos_angle: f32, radius: f32) -> f32 {
    return det_smoothstep(det_cos(radius * 1.5), det_cos(radius), cos_angle);
}

fn sun_disk(dir: vec3<f32>, sun: vec3<f32>, radius: f32, intensity: f32) -> vec3<f32> {
    return SKY_SUN_COLOUR * sun_disk_mask(det_dot3(dir, sun), radius) * max(intensity, 0.0);
}

// Light scattered forward by the haze around the sun: a narrow lobe on the
// cosine to the sun.
fn sun_glow(dir: vec3<f32>, sun: vec3<f32>, intensity: f32) -> vec3<f32> {
    let lobe = det_pow(max(det_dot3(dir, sun), 0.0), SKY_GLOW_SHARPNESS);
    return SKY_SUN_COLOUR * (SKY_GLOW_STRENGTH * lobe * max(intensity, 0.0));
}

// A setting as a branch reads it: the value itself, through a texture query
// the driver cannot fold. lavapipe recompiles a program at every dispatch,
// and keeps every copy, when the uniform values its branches depend on, put
// in as constants, cut away half of it, as the sky model would.
fn sky_setting(value: u32) -> u32 {
    return select(value, 0u, textureDimensions(sky_out).x == 0u);
}

// The model's radiance (0 Preetham, 1 Hosek-Wilkie, else the approximation)
// with the sun's glow, faded to the night sky, and the sun disk where the
// direction looks above the horizon.
fn analytic_sky_radiance(dir: vec3<f32>, sun: vec3<f32>, model: u32, turbidity: f32, ground_albedo: f32,
                         sun_radius: f32, sun_intensity: f32) -> vec3<f32> {
    var radiance = approximate_sky(dir, sun, ground_albedo);
    if (model == 0u) {
        radiance = preetham(dir, sun, turbidity);
    } else if (model == 1u) {
        radiance = hosek(dir, sun);
    }
    radiance = sky_fade_to_night(radiance + sun_glow(dir, sun, sun_intensity), sun);
    if (sky_up(dir) > 0.0) {
        radiance = radiance + sun_disk(dir, sun, sun_radius, sun_intensity);
    }
    return radiance;
}

// Per channel x / (x + 1) of the exposed radiance, below zero taken as zero.
fn sky_tone_map(exposed: vec3<f32>) -> vec3<f32> {
    let x = max(exposed, vec3<f32>(0.0));
    return det_div3(x, x + vec3<f32>(1.0));
}
