// src/shaders/lights.wgsl
// The per-frame light list (bindings 3, 4 and 5 of the lighting group) and
// the direction samplers that stochastic light sampling draws from. A module
// that includes this text assembles the determinism include before it and
// places the three bindings in the group its own layout reserves for them.

struct LightGPU {
    type_: u32,
    intensity: f32,
    range: f32,
    env_texture_index: u32,
    color: vec3<f32>,
    _pad1: f32,
    pos_ws: vec3<f32>,
    _pad2: f32,
    dir_ws: vec3<f32>,
    _pad3: f32,
    cone_cos: vec2<f32>,
    area_half: vec2<f32>,
}

struct LightMetadata {
    count: u32,
    frame_index: u32,
    seed_bits_x: u32,
    seed_bits_y: u32,
}

@group(0) @binding(3) var<storage, read> lights: array<LightGPU>;
@group(0) @binding(4) var<uniform> lightMeta: LightMetadata;
@group(0) @binding(5) var<uniform> environmentParams: vec4<f32>;

const PI: f32 = 3.14159265359;

const LIGHT_DIRECTIONAL: u32 = 0u;
const LIGHT_POINT: u32 = 1u;
const LIGHT_SPOT: u32 = 2u;
const LIGHT_ENVIRONMENT: u32 = 3u;
const LIGHT_AREA_RECT: u32 = 4u;
const LIGHT_AREA_DISK: u32 = 5u;
const LIGHT_AREA_SPHERE: u32 = 6u;

// Only the first light_count() records of the slot are current: an empty
// update leaves older records in the buffer.
fn light_count() -> u32 {
    return lightMeta.count;
}

// The frame's R2 point, stored as float bit patterns in the metadata.
fn light_sequence_seed() -> vec2<f32> {
    return vec2<f32>(bitcast<f32>(lightMeta.seed_bits_x), bitcast<f32>(lightMeta.seed_bits_y));
}

fn light_sin_from_cos(cos_theta: f32) -> f32 {
    return det_sqrt(max(1.0 - det_barrier(cos_theta * cos_theta), 0.0));
}

// An orthonormal frame about a unit axis, with world up unless the axis is
// nearly vertical.
fn light_frame_right(axis: vec3<f32>) -> vec3<f32> {
    var up = vec3<f32>(0.0, 1.0, 0.0);
    if (abs(axis.y) > 0.99) {
        up = vec3<f32>(1.0, 0.0, 0.0);
    }
    return det_normalize3(det_cross3(up, axis));
}

// The direction towards a directional light.
fn sample_directional(i: u32) -> vec3<f32> {
    return det_normalize3(-lights[i].dir_ws);
}

// A uniform direction on the unit sphere (z up).
fn sample_point(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    let phi = det_barrier(2.0 * PI * Xi.x);
    let cos_theta = 1.0 - det_barrier(2.0 * Xi.y);
    let sin_theta = light_sin_from_cos(cos_theta);
    return vec3<f32>(det_barrier(sin_theta * det_cos(phi)), det_barrier(sin_theta * det_sin(phi)), cos_theta);
}

// A direction inside the spot's cone, between the outer and inner cosines.
fn sample_spot(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    let light = lights[i];
    let cos_theta = det_mix(light.cone_cos.y, light.cone_cos.x, Xi.x);
    let sin_theta = light_sin_from_cos(cos_theta);
    let phi = det_barrier(2.0 * PI * Xi.y);
    let forward = det_normalize3(light.dir_ws);
    let right = light_frame_right(forward);
    let up = det_cross3(forward, right);
    let lx = det_barrier(sin_theta * det_cos(phi));
    let ly = det_barrier(sin_theta * det_sin(phi));
    let sum = det_barrier3(right * lx) + det_barrier3(up * ly) + det_barrier3(forward * cos_theta);
    return det_normalize3(sum);
}

// The direction from the light's centre to a point of its rectangle.
fn sample_area_rect(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    let light = lights[i];
    let a = det_mix(-light.area_half.x, light.area_half.x, Xi.x);
    let b = det_mix(-light.area_half.y, light.area_half.y, Xi.y);
    let normal = det_normalize3(light.dir_ws);
    let tangent = light_frame_right(normal);
    let bitangent = det_cross3(normal, tangent);
    let offset = det_barrier3(tangent * a) + det_barrier3(bitangent * b);
    let point = light.pos_ws + offset;
    return det_normalize3(point - light.pos_ws);
}

// The direction from the light's centre to a point of its disk.
fn sample_area_disk(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    let light = lights[i];
    let r = det_barrier(light.area_half.x * det_sqrt(Xi.x));
    let phi = det_barrier(2.0 * PI * Xi.y);
    let a = det_barrier(r * det_cos(phi));
    let b = det_barrier(r * det_sin(phi));
    let normal = det_normalize3(light.dir_ws);
    let tangent = light_frame_right(normal);
    let bitangent = det_cross3(normal, tangent);
    let offset = det_barrier3(tangent * a) + det_barrier3(bitangent * b);
    let point = light.pos_ws + offset;
    return det_normalize3(point - light.pos_ws);
}

fn sample_area_sphere(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    return sample_point(i, Xi);
}

// A uniform direction on the unit sphere with y up.
fn sample_environment(Xi: vec2<f32>) -> vec3<f32> {
    let phi = det_barrier(2.0 * PI * Xi.x);
    let cos_theta = 1.0 - det_barrier(2.0 * Xi.y);
    let sin_theta = light_sin_from_cos(cos_theta);
    return vec3<f32>(det_barrier(sin_theta * det_cos(phi)), cos_theta, det_barrier(sin_theta * det_sin(phi)));
}
