// B13 point and spot lights: a deferred full-screen pass over a G-buffer
// (albedo, encoded normal, depth) and a forward entry for meshes, both
// adding the lights of a storage buffer, each shadowed by its layer of a
// shadow map array. The full-screen triangle
// and frame_reconstruction.wgsl are assembled in front of this text.

struct Light {
    position: vec3<f32>,
    light_type: u32,
    direction: vec3<f32>,
    range: f32,
    color: vec3<f32>,
    intensity: f32,
    inner_cone_angle: f32,
    outer_cone_angle: f32,
    penumbra_softness: f32,
    shadow_enabled: f32,
}

struct Uniforms {
    view_matrix: mat4x4<f32>,
    proj_matrix: mat4x4<f32>,
    ambient_color: vec3<f32>,
    ambient_intensity: f32,
    active_light_count: u32,
    max_lights: u32,
    shadow_quality: u32,
    debug_mode: u32,
    shadow_bias: f32,
    shadow_normal_bias: f32,
    shadow_softness: f32,
    _pad0: f32,
}

const LIGHT_TYPE_SPOT: u32 = 1u;

@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var<storage, read> lights: array<Light>;
@group(0) @binding(2) var albedo_texture: texture_2d<f32>;
@group(0) @binding(3) var normal_texture: texture_2d<f32>;
@group(0) @binding(4) var depth_texture: texture_2d<f32>;
@group(0) @binding(5) var gbuffer_sampler: sampler;
@group(0) @binding(6) var<uniform> frame: FrameReconstruction;
@group(0) @binding(7) var<storage, read> shadow_matrices: array<mat4x4<f32>>;
@group(1) @binding(0) var shadow_map: texture_depth_2d_array;
@group(1) @binding(1) var shadow_sampler: sampler_comparison;

fn attenuation_at(light: Light, d: f32) -> f32 {
    if (d >= light.range) {
        return 0.0;
    }
    let fade = max(0.0, 1.0 - pow(d / light.range, 4.0));
    return fade / (1.0 + 0.09 * d + 0.032 * d * d);
}

fn cone_factor(light: Light, to_light: vec3<f32>) -> f32 {
    let s = dot(normalize(-light.direction), to_light);
    let ci = cos(light.inner_cone_angle * 0.5);
    let co = cos(light.outer_cone_angle * 0.5);
    if (s < co) {
        return 0.0;
    }
    if (s > ci || ci <= co) {
        return 1.0;
    }
    let t = pow((s - co) / (ci - co), 1.0 / (light.penumbra_softness + 0.1));
    return smoothstep(0.0, 1.0, t);
}

// 1 lit, 0 fully shadowed: the light's layer compared at the point's own
// position in the light's view. Points the map does not cover are lit.
fn shadow_factor(index: u32, light: Light, world: vec3<f32>, normal: vec3<f32>) -> f32 {
    if (light.shadow_enabled <= 0.5 || uniforms.shadow_quality == 0u || index >= frame.shadow_layers) {
        return 1.0;
    }
    let biased = world + normal * uniforms.shadow_normal_bias;
    let clip = shadow_matrices[index] * vec4<f32>(biased, 1.0);
    if (clip.w <= 0.0) {
        return 1.0;
    }
    let ndc = clip.xyz / clip.w;
    let uv = vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    if (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0)) || ndc.z < 0.0 || ndc.z > 1.0) {
        return 1.0;
    }
    let reference = ndc.z - uniforms.shadow_bias;
    if (uniforms.shadow_quality < 2u) {
        return textureSampleCompareLevel(shadow_map, shadow_sampler, uv, i32(index), reference);
    }
    // A 9 x 9 grid whose spacing grows with the softness (half a texel at 0.5).
    let step = uniforms.shadow_softness / max(frame.shadow_map_size, 1.0);
    var sum = 0.0;
    for (var y = -4; y <= 4; y++) {
        for (var x = -4; x <= 4; x++) {
            let offset = vec2<f32>(f32(x), f32(y)) * step;
            sum += textureSampleCompareLevel(shadow_map, shadow_sampler, uv + offset, i32(index), reference);
        }
    }
    return sum / 81.0;
}

fn light_contribution(index: u32, world: vec3<f32>, normal: vec3<f32>, view_dir: vec3<f32>) -> vec3<f32> {
    let light = lights[index];
    let offset = light.position - world;
    let d = length(offset);
    let to_light = offset / max(d, 1e-6);
    var attenuation = attenuation_at(light, d);
    if (light.light_type == LIGHT_TYPE_SPOT) {
        attenuation *= cone_factor(light, to_light);
    }
    if (attenuation <= 0.0) {
        return vec3<f32>(0.0);
    }
    let diffuse = max(0.0, dot(normal, to_light));
    let half_dir = normalize(to_light + view_dir);
    let specular = pow(max(0.0, dot(normal, half_dir)), 32.0) * 0.3;
    let shadow = shadow_factor(index, light, world, normal);
    return light.color * light.intensity * (diffuse + specular) * attenuation * shadow;
}

fn shade(albedo: vec3<f32>, world: vec3<f32>, normal: vec3<f32>) -> vec3<f32> {
    let view_dir = normalize(frame.camera_position.xyz - world);
    var color = uniforms.ambient_color * uniforms.ambient_intensity * albedo;
    let count = min(uniforms.active_light_count, arrayLength(&lights));
    var in_range = 0u;
    for (var i = 0u; i < count; i++) {
        color += light_contribution(i, world, normal, view_dir) * albedo;
        if (distance(lights[i].position, world) < lights[i].range) {
            in_range += 1u;
        }
    }
    if (uniforms.debug_mode == 1u) {
        let n = f32(in_range);
        let heat = vec3<f32>(n / 8.0, max(0.0, 1.0 - n / 4.0), max(0.0, 1.0 - n / 2.0));
        color = mix(color, heat, 0.5);
    }
    return color;
}

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let pixel = vec2<i32>(in.position.xy);
    let albedo = textureLoad(albedo_texture, pixel, 0);
    let normal = normalize(textureLoad(normal_texture, pixel, 0).xyz * 2.0 - 1.0);
    let depth = textureLoad(depth_texture, pixel, 0).r;
    let world = world_from_depth(frame.inv_view_proj, in.uv, depth);
    return vec4<f32>(shade(albedo.rgb, world, normal), albedo.a);
}

struct ForwardVertex {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
}

struct ForwardOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) world: vec3<f32>,
    @location(1) normal: vec3<f32>,
}

@vertex
fn vs_forward(v: ForwardVertex) -> ForwardOutput {
    var out: ForwardOutput;
    out.position = uniforms.proj_matrix * uniforms.view_matrix * vec4<f32>(v.position, 1.0);
    out.world = v.position;
    out.normal = v.normal;
    return out;
}

@fragment
fn fs_forward(in: ForwardOutput) -> @location(0) vec4<f32> {
    return vec4<f32>(shade(vec3<f32>(0.8), in.world, normalize(in.normal)), 1.0);
}
