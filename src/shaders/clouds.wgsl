// src/shaders/clouds.wgsl
//
// The realtime cloud layer: a horizontal sheet at the layer's height, seen
// through the scene camera. One full-screen quad carries each pixel's view
// ray; where the ray meets the sheet in front of the eye, the fragment is
// shaded procedurally from a small 3D noise volume at that world point and
// a round 2D shape mask over the world, lit by a Henyey-Greenstein sun term
// and two constant-colour cube maps, and faded out with the distance to the
// eye. The output is premultiplied and blended over the frame.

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
    // The pixel's place on the screen, -1 to 1 with y up: linear across the
    // screen, so interpolated exactly.
    @location(1) ndc: vec2<f32>,
}

// The direction of the ray through a point of the screen: perpendicular to
// the two planes through the eye that the projection maps to the point's x
// and to its y, and ahead of the eye (positive w). Only the matrix's x, y
// and w rows enter, which hold no depth range: inverting the whole matrix
// and reading the far plane back cancels away the ray's direction once the
// far plane lies some eight orders of magnitude past the near one.
fn screen_ray(ndc: vec2<f32>) -> vec3<f32> {
    let m = clouds.view_proj;
    let row_x = vec3<f32>(m[0][0], m[1][0], m[2][0]);
    let row_y = vec3<f32>(m[0][1], m[1][1], m[2][1]);
    let row_w = vec3<f32>(m[0][3], m[1][3], m[2][3]);
    let d = cross(row_x - ndc.x * row_w, row_y - ndc.y * row_w);
    return normalize(select(d, -d, dot(row_w, d) < 0.0));
}

@vertex
fn vs_main(input: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    out.clip_position = vec4<f32>(input.position.xy, 0.0, 1.0);
    out.uv = input.uv * 2.0 - 1.0;
    out.ndc = input.position.xy;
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

// One repeat of the tiled noise volume spans twice the scale in world
// units (400 at the default scale of 200).
fn layer_point(world_xz: vec2<f32>) -> vec3<f32> {
    let time = clouds.camera_pos.w * clouds.wind_params.w;
    let offset = clouds.wind_params.xy * clouds.wind_params.z * time;
    return vec3<f32>(world_xz / (2.0 * max(clouds.cloud_params.y, 1.0)) + offset, time * 0.05);
}

fn cloud_density(world_xz: vec2<f32>) -> f32 {
    let point = layer_point(world_xz);
    let step_x = dpdx(point);
    let step_y = dpdy(point);
    let octaves = clamp(i32(clouds.render_params.x / 16.0), 2, 6);
    let combined = clamp(0.65 * fbm3d(point, step_x, step_y, octaves) +
                         0.35 * fbm3d(2.7 * point + vec3<f32>(17.3, 9.1, 3.7), 2.7 * step_x, 2.7 * step_y,
                                      octaves + 1), 0.0, 1.0);
    let coverage = clouds.cloud_params.x;
    let density = smoothstep(1.0 - coverage, 1.0, combined) * clouds.sun_direction.w;
    // The shape mask lies once over the world, centred on its origin, 32
    // scales across, and holds its edge value beyond.
    let shape_uv = clamp(world_xz / (32.0 * max(clouds.cloud_params.y, 1.0)) + 0.5, vec2<f32>(0.0), vec2<f32>(1.0));
    let shape = clamp(1.15 * textureSampleLevel(shape_texture, shape_sampler, shape_uv, 0.0).r, 0.0, 1.0);
    return clamp(density * mix(0.85, 1.0, shape), 0.0, 1.0);
}

fn henyey_greenstein(cos_theta: f32, g: f32) -> f32 {
    let g2 = g * g;
    let denominator = max(pow(1.0 + g2 - 2.0 * g * cos_theta, 1.5), 0.001);
    return (1.0 - g2) / denominator / (4.0 * 3.14159265);
}

@fragment
fn fs_main(input: VertexOutput) -> @location(0) vec4<f32> {
    let eye = clouds.camera_pos.xyz;
    let view_dir = screen_ray(input.ndc);
    // Where the ray meets the layer; a ray along it, or one leaving it
    // behind, meets nothing. Worked out for every pixel, so that the noise's
    // screen derivatives are taken in uniform control flow.
    let rise = clouds.cloud_params.z - eye.y;
    let safe_y = select(view_dir.y, 1e-6, abs(view_dir.y) < 1e-6);
    let t = rise / safe_y;
    let hit = eye + view_dir * max(t, 0.0);
    let density = cloud_density(hit.xz);
    let fade_distance = clouds.cloud_params.w;
    let fade = select(1.0, clamp(1.0 - t / fade_distance, 0.0, 1.0), fade_distance > 0.0);
    if (!(t > 0.0) || abs(view_dir.y) < 1e-6 || density * fade < 0.01) {
        return vec4<f32>(0.0);
    }
    let mode = clouds.render_params.w;
    var value: f32;
    if (mode < 0.5) {
        value = density * 0.85;
    } else if (mode > 1.5) {
        // Denser where the layer is seen face on, thinner towards its horizon.
        value = mix(0.75 * density, density, abs(view_dir.y));
    } else {
        value = clamp(density * clouds.render_params.x / 32.0, 0.0, 1.0);
    }
    let alpha = clamp(value * fade, 0.0, 1.0);
    if (alpha <= 0.001) {
        return vec4<f32>(0.0);
    }

    // The layer's surface faces the eye, tilted a little with the ray.
    let facing = select(1.0, -1.0, view_dir.y > 0.0);
    let normal = normalize(vec3<f32>(0.15 * view_dir.x, facing, 0.15 * view_dir.z));
    let cos_theta = dot(view_dir, normalize(clouds.sun_direction.xyz));
    let phase = henyey_greenstein(cos_theta, clouds.scattering_params.z);
    let sun_light = clouds.scattering_params.x * clouds.sky_params.w * phase * value;
    let transmittance = exp(-clouds.scattering_params.y * value);
    let irradiance = textureSampleLevel(irradiance_cube, ibl_sampler, normal, 0.0).rgb;
    let reflection = textureSampleLevel(prefilter_cube, prefilter_sampler, reflect(view_dir, normal), 0.0).rgb;
    let colour = (clouds.sky_params.rgb * (sun_light + clouds.scattering_params.w) + 0.35 * irradiance +
                  0.15 * reflection) * transmittance;
    return vec4<f32>(colour * alpha, alpha);
}
