// src/shaders/clouds.wgsl
//
// The realtime cloud layer: one full-screen quad whose fragments are shaded
// procedurally from a small 3D noise volume and a round 2D shape mask, lit
// by a Henyey-Greenstein sun term and two constant-colour cube maps. The
// output is premultiplied and blended over the frame.

struct CloudUniforms {
    view_proj: mat4x4<f32>,
    // xyz camera position, w accumulated animation time.
    camera_pos: vec4<f32>,
    // rgb sky colour, w sun intensity.
    sky_params: vec4<f32>,
    // xyz sun direction, w density scale.
    sun_direction: vec4<f32>,
    // coverage, scale, height, fade distance.
    cloud_params: vec4<f32>,
    // xy wind direction, z wind strength, w animation speed.
    wind_params: vec4<f32>,
    // scatter strength, absorption, phase g, ambient.
    scattering_params: vec4<f32>,
    // max steps, step size, billboard threshold, mode flag.
    render_params: vec4<f32>,
}

@group(0) @binding(0) var<uniform> clouds: CloudUniforms;

@group(1) @binding(0) var noise_volume: texture_3d<f32>;
@group(1) @binding(1) var density_sampler: sampler;
@group(1) @binding(2) var shape_texture: texture_2d<f32>;
@group(1) @binding(3) var shape_sampler: sampler;

@group(2) @binding(0) var irradiance_cube: texture_cube<f32>;
@group(2) @binding(1) var ibl_sampler: sampler;
@group(2) @binding(2) var prefilter_cube: texture_cube<f32>;
@group(2) @binding(3) var prefilter_sampler: sampler;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) normal: vec3<f32>,
}

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    // -1 to 1 across the screen.
    @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(input: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    out.clip_position = vec4<f32>(input.position.xy, 0.0, 1.0);
    out.uv = input.uv * 2.0 - 1.0;
    return out;
}

// A turn of about 37 degrees in the plane of the layer between octaves, so
// that the repeats of the tiled volume do not line up from one octave to
// the next.
const OCTAVE_TURN = mat3x3<f32>(vec3<f32>(0.8, 0.6, 0.0), vec3<f32>(-0.6, 0.8, 0.0), vec3<f32>(0.0, 0.0, 1.0));

// Octaves of the noise volume: each halves the amplitude, doubles the
// frequency and turns and moves the point so that octaves do not line up.
// The fine octaves change far faster than a pixel: each is sampled with the
// screen-space change of its own coordinate (`step_x`, `step_y` for the
// starting point), so the volume's mip chain gives their average where the
// pixel cannot resolve them instead of an aliased, streaky pattern.
fn fbm3d(start: vec3<f32>, step_x: vec3<f32>, step_y: vec3<f32>, octaves: i32) -> f32 {
    var p = start;
    var dx = step_x;
    var dy = step_y;
    var amplitude = 0.5;
    var frequency = 1.0;
    var sum = 0.0;
    for (var i = 0; i < octaves; i = i + 1) {
        sum = sum + amplitude * textureSampleGrad(noise_volume, density_sampler, p * frequency, dx * frequency,
                                                  dy * frequency).r;
        amplitude = amplitude * 0.5;
        frequency = frequency * 2.0;
        p = OCTAVE_TURN * p * 1.73 + vec3<f32>(23.17, 7.33, 11.91);
        dx = OCTAVE_TURN * dx * 1.73;
        dy = OCTAVE_TURN * dy * 1.73;
    }
    return clamp(sum * 1.1, 0.0, 1.0);
}

fn cloud_density(uv: vec2<f32>) -> f32 {
    let time = clouds.camera_pos.w * clouds.wind_params.w;
    let offset = clouds.wind_params.xy * clouds.wind_params.z * time;
    // At the default scale of 200 one repeat of the tiled volume spans the
    // frame: repeated several times across it, any tile shows its period.
    let point = vec3<f32>(uv * clouds.cloud_params.y * 0.0025 + offset, time * 0.05);
    let step_x = dpdx(point);
    let step_y = dpdy(point);
    let octaves = clamp(i32(clouds.render_params.x / 16.0), 2, 6);
    let combined = clamp(0.65 * fbm3d(point, step_x, step_y, octaves) +
                         0.35 * fbm3d(2.7 * point + vec3<f32>(17.3, 9.1, 3.7), 2.7 * step_x, 2.7 * step_y,
                                      octaves + 1), 0.0, 1.0);
    let coverage = clouds.cloud_params.x;
    let density = smoothstep(1.0 - coverage, 1.0, combined) * clouds.sun_direction.w;
    let shape = clamp(1.15 * textureSampleLevel(shape_texture, shape_sampler, uv * 0.5 + 0.5, 0.0).r, 0.0, 1.0);
    return clamp(density * mix(0.85, 1.0, shape), 0.0, 1.0);
}

fn henyey_greenstein(cos_theta: f32, g: f32) -> f32 {
    let g2 = g * g;
    let denominator = max(pow(1.0 + g2 - 2.0 * g * cos_theta, 1.5), 0.001);
    return (1.0 - g2) / denominator / (4.0 * 3.14159265);
}

@fragment
fn fs_main(input: VertexOutput) -> @location(0) vec4<f32> {
    let uv = input.uv;
    let density = cloud_density(uv);
    if (density < 0.01) {
        return vec4<f32>(0.0);
    }
    let mode = clouds.render_params.w;
    var value: f32;
    if (mode < 0.5) {
        value = density * 0.85;
    } else if (mode > 1.5) {
        value = mix(0.75 * density, density, clamp(1.0 - length(uv), 0.0, 1.0));
    } else {
        value = clamp(density * clouds.render_params.x / 32.0, 0.0, 1.0);
    }
    let alpha = clamp(value, 0.0, 1.0);
    if (alpha <= 0.001) {
        return vec4<f32>(0.0);
    }

    let view_dir = normalize(vec3<f32>(uv.x, uv.y, 1.5));
    let normal = normalize(vec3<f32>(0.15 * uv.x, 1.0, 0.15 * uv.y));
    let cos_theta = dot(view_dir, normalize(clouds.sun_direction.xyz));
    let phase = henyey_greenstein(cos_theta, clouds.scattering_params.z);
    let sun_light = clouds.scattering_params.x * clouds.sky_params.w * phase * value;
    let transmittance = exp(-clouds.scattering_params.y * value);
    let irradiance = textureSampleLevel(irradiance_cube, ibl_sampler, normal, 0.0).rgb;
    let reflection = textureSampleLevel(prefilter_cube, prefilter_sampler, reflect(-view_dir, normal), 0.0).rgb;
    let colour = (clouds.sky_params.rgb * (sun_light + clouds.scattering_params.w) + 0.35 * irradiance +
                  0.15 * reflection) * transmittance;
    return vec4<f32>(colour * alpha, alpha);
}
