// src/shaders/shadows.wgsl
//
// Visibility of the directional light through cascaded shadow maps: hard,
// PCF on a square kernel or a Poisson disk, PCSS, and the moment techniques
// VSM, EVSM and MSM, with optional blending into the next cascade. Also the
// depth-only pass that renders the cascades and a small demonstration pass.
// Needs the determinism helpers, the moment-shadow functions, the
// cascaded-shadow block (includes/csm_uniforms.wgsl) and the Poisson disk
// (outdoor_lighting/poisson_disk.wgsl) in front of it. The resources sit in
// group 2 here; modules that need another group rewrite "@group(2)".
//
// Comparisons and depth reads use explicit-level forms: they run inside
// data-dependent branches and loops, where implicit derivatives are not
// available.

// ShadowCascade and CsmUniforms: includes/csm_uniforms.wgsl, assembled in front.

@group(2) @binding(0) var<uniform> csm_uniforms: CsmUniforms;
@group(2) @binding(1) var shadow_maps: texture_depth_2d_array;
@group(2) @binding(2) var shadow_sampler: sampler_comparison;
@group(2) @binding(3) var moment_maps: texture_2d_array<f32>;
@group(2) @binding(4) var moment_sampler: sampler;
// The depth array once more, read as plain values: OpenGL ES has no texel
// loads from depth bindings, so the blocker search reads stored depths here.
@group(2) @binding(5) var shadow_depths: texture_2d_array<f32>;

// A setting as a branch reads it: the value itself, through a texture query
// the driver cannot fold. lavapipe recompiles a program at every draw, and
// keeps every copy, when the uniform values its branches depend on, put in
// as constants, cut away half of it, as shadows switched off would.
fn shadow_setting(value: u32) -> u32 {
    return select(value, 0u, textureNumLevels(shadow_maps) == 0u);
}

const SHADOW_TECHNIQUE_PCSS: u32 = 2u;
const SHADOW_TECHNIQUE_VSM: u32 = 3u;
const SHADOW_TECHNIQUE_EVSM: u32 = 4u;
const SHADOW_TECHNIQUE_MSM: u32 = 5u;

// The first cascade whose far distance the view depth does not exceed, else
// the last one.
fn select_cascade(view_depth: f32) -> u32 {
    let count = min(csm_uniforms.cascade_count, 4u);
    for (var i = 0u; i < count; i = i + 1u) {
        if (view_depth <= csm_uniforms.cascades[i].far_distance) {
            return i;
        }
    }
    return count - 1u;
}

fn world_to_light_space(world_position: vec3<f32>, cascade: u32) -> vec4<f32> {
    return det_mat4_mul_vec4(csm_uniforms.cascades[cascade].light_view_proj, vec4<f32>(world_position, 1.0));
}

// (u, v, depth): v runs down the map, depth is already 0..1.
fn shadow_coordinates(light_position: vec4<f32>) -> vec3<f32> {
    let p = det_div3(light_position.xyz, vec3<f32>(light_position.w));
    return vec3<f32>(det_fma(p.x, 0.5, 0.5), det_fma(p.y, -0.5, 0.5), p.z);
}

fn hard_bias(cascade: u32) -> f32 {
    return min(csm_uniforms.depth_bias, det_barrier(2.0 * csm_uniforms.cascades[cascade].texel_size));
}

// Grows with the angle between the surface and the light, up to a tangent
// of 10, and never exceeds three texels.
fn slope_bias(normal: vec3<f32>, cascade: u32) -> f32 {
    let l = det_normalize3(csm_uniforms.light_direction.xyz);
    let c = max(det_dot3(normal, -l), 0.001);
    let sine = det_sqrt(max(det_barrier(1.0 - det_barrier(c * c)), 0.0));
    let slope = min(det_div(sine, c), 10.0);
    let bias = det_fma(csm_uniforms.slope_bias, slope, csm_uniforms.depth_bias);
    return min(bias, det_barrier(3.0 * csm_uniforms.cascades[cascade].texel_size));
}

fn compare_depth(position: vec2<f32>, cascade: u32, receiver: f32) -> f32 {
    return textureSampleCompareLevel(shadow_maps, shadow_sampler, position, i32(cascade), receiver);
}

fn sample_shadow_basic(uv: vec2<f32>, cascade: u32, receiver: f32) -> f32 {
    return compare_depth(uv, cascade, receiver);
}

// The average of the kernel's samples that lie on the map.
fn sample_shadow_pcf(uv: vec2<f32>, cascade: u32, receiver: f32) -> f32 {
    let half_kernel = i32(csm_uniforms.pcf_kernel_size / 2u);
    let texel = det_rcp(csm_uniforms.shadow_map_size);
    var sum = 0.0;
    var count = 0.0;
    for (var x = -half_kernel; x <= half_kernel; x = x + 1) {
        for (var y = -half_kernel; y <= half_kernel; y = y + 1) {
            let offset = det_barrier2(vec2<f32>(f32(x), f32(y)) * texel);
            let position = det_barrier2(uv + offset);
            if (inside_unit_square(position)) {
                sum = sum + compare_depth(position, cascade, receiver);
                count = count + 1.0;
            }
        }
    }
    if (count == 0.0) {
        return 1.0;
    }
    return det_div(sum, count);
}

// Sixteen disk samples over half the kernel's width; samples off the map
// count as lit.
fn sample_shadow_poisson_pcf(uv: vec2<f32>, cascade: u32, receiver: f32) -> f32 {
    let texel = det_rcp(csm_uniforms.shadow_map_size);
    let radius = det_barrier(det_barrier(f32(csm_uniforms.pcf_kernel_size) * texel) * 0.5);
    var sum = 0.0;
    for (var i = 0u; i < 16u; i = i + 1u) {
        let position = det_barrier2(uv + det_barrier2(poisson_point(i) * radius));
        if (inside_unit_square(position)) {
            sum = sum + compare_depth(position, cascade, receiver);
        } else {
            sum = sum + 1.0;
        }
    }
    return det_div(sum, 16.0);
}

// The mean depth of the stored depths in front of the receiver around uv,
// as (mean, 1), or (0, 0) when there is none.
fn pcss_blocker_search(uv: vec2<f32>, cascade: u32, receiver: f32) -> vec2<f32> {
    if (cascade >= textureNumLayers(shadow_depths)) {
        return vec2<f32>(0.0);
    }
    let texel = det_rcp(csm_uniforms.shadow_map_size);
    let radius = det_barrier(min(csm_uniforms.technique_params.x, 50.0) * texel);
    let dimensions = vec2<f32>(textureDimensions(shadow_depths));
    var sum = 0.0;
    var count = 0.0;
    for (var i = 0u; i < 12u; i = i + 1u) {
        let position = det_barrier2(uv + det_barrier2(poisson_point(i) * radius));
        if (inside_unit_square(position)) {
            let texel_position = clamp(det_barrier2(position * dimensions), vec2<f32>(0.0), dimensions - 1.0);
            let stored = textureLoad(shadow_depths, vec2<i32>(texel_position), i32(cascade), 0).x;
            if (stored < receiver) {
                sum = sum + stored;
                count = count + 1.0;
            }
        }
    }
    if (count == 0.0) {
        return vec2<f32>(0.0);
    }
    return vec2<f32>(det_div(sum, count), 1.0);
}

// A penumbra that widens with the distance between blocker and receiver.
fn sample_shadow_pcss(uv: vec2<f32>, cascade: u32, receiver: f32) -> f32 {
    let blocker = pcss_blocker_search(uv, cascade, receiver);
    if (blocker.y == 0.0) {
        return 1.0;
    }
    let separation = max(det_barrier(receiver - blocker.x), 0.0);
    let penumbra = clamp(det_div(det_barrier(separation * csm_uniforms.technique_params.w), max(blocker.x, 0.001)),
                         0.0, 100.0);
    let maximum = min(csm_uniforms.technique_params.y, 100.0);
    let filter_radius = min(max(penumbra, min(maximum, 1.0)), maximum);
    let texel = det_rcp(csm_uniforms.shadow_map_size);
    let radius = det_barrier(filter_radius * texel);
    let reference = clamp(receiver, 0.0, 1.0);
    var sum = 0.0;
    for (var i = 0u; i < 16u; i = i + 1u) {
        let position = det_barrier2(uv + det_barrier2(poisson_point(i) * radius));
        if (inside_unit_square(position)) {
            sum = sum + compare_depth(position, cascade, reference);
        } else {
            sum = sum + 1.0;
        }
    }
    return det_div(sum, 16.0);
}

// Bilinear filtering by hand from texel loads, so that the result does not
// depend on the device's filtering precision.
fn sample_moments(uv: vec2<f32>, cascade: u32) -> vec4<f32> {
    let dimensions = vec2<f32>(textureDimensions(moment_maps));
    let position = det_barrier2(det_barrier2(uv * dimensions) - 0.5);
    let base = floor(position);
    let fraction = det_barrier2(position - base);
    let last = vec2<i32>(textureDimensions(moment_maps)) - vec2<i32>(1);
    let origin = vec2<i32>(base);
    let layer = i32(cascade);
    let t00 = textureLoad(moment_maps, clamp(origin, vec2<i32>(0), last), layer, 0);
    let t10 = textureLoad(moment_maps, clamp(origin + vec2<i32>(1, 0), vec2<i32>(0), last), layer, 0);
    let t01 = textureLoad(moment_maps, clamp(origin + vec2<i32>(0, 1), vec2<i32>(0), last), layer, 0);
    let t11 = textureLoad(moment_maps, clamp(origin + vec2<i32>(1, 1), vec2<i32>(0), last), layer, 0);
    let top = det_mix4(t00, t10, vec4<f32>(fraction.x));
    let bottom = det_mix4(t01, t11, vec4<f32>(fraction.x));
    return det_mix4(top, bottom, vec4<f32>(fraction.y));
}

// Takes the moment bias off the visibility: thin light leaks vanish.
fn reduce_light_leak(visibility: f32) -> f32 {
    let amount = csm_uniforms.technique_params.z;
    if (amount > 0.0) {
        return clamp(det_barrier(visibility - amount), 0.0, 1.0);
    }
    return visibility;
}

fn sample_shadow_vsm(uv: vec2<f32>, cascade: u32, receiver: f32) -> f32 {
    let moments = sample_moments(uv, cascade);
    let mean = moments.x;
    if (receiver <= mean) {
        return 1.0;
    }
    let variance = max(det_barrier(moments.y - det_barrier(mean * mean)), 0.0001);
    return reduce_light_leak(chebyshev_upper_bound_visibility(mean, variance, receiver));
}

fn sample_shadow_evsm(uv: vec2<f32>, cascade: u32, receiver: f32) -> f32 {
    let moments = sample_moments(uv, cascade);
    let positive_exp = csm_uniforms.evsm_positive_exp;
    let negative_exp = csm_uniforms.evsm_negative_exp;
    let exponents = vec2<f32>(positive_exp, negative_exp);
    let warped = evsm_warp_depth(receiver, exponents);
    let variance_floor = evsm_minimum_variance(warped, exponents);
    let visibility = min(evsm_visibility_from_moments(moments, warped.x, warped.y, variance_floor),
                         evsm_moment_leak_control(moments.xy, warped.x, positive_exp, variance_floor.x));
    return reduce_light_leak(visibility);
}

fn sample_shadow_msm(uv: vec2<f32>, cascade: u32, receiver: f32) -> f32 {
    return msm_visibility_from_moments(sample_moments(uv, cascade), receiver, csm_uniforms.technique_params.z);
}

// The technique's visibility in one cascade.
fn shadow_in_cascade(world_position: vec3<f32>, normal: vec3<f32>, cascade: u32) -> f32 {
    let coordinates = shadow_coordinates(world_to_light_space(world_position, cascade));
    if (!inside_unit_square(coordinates.xy) || coordinates.z < 0.0 || coordinates.z > 1.0) {
        return 1.0;
    }
    let uv = coordinates.xy;
    let technique = csm_uniforms.technique;
    let kernel = csm_uniforms.pcf_kernel_size;
    let hard = technique != SHADOW_TECHNIQUE_VSM && technique != SHADOW_TECHNIQUE_EVSM &&
        technique != SHADOW_TECHNIQUE_MSM && technique != SHADOW_TECHNIQUE_PCSS && kernel <= 1u;
    if (hard) {
        let receiver = clamp(det_barrier(coordinates.z - hard_bias(cascade)), 0.0, 1.0);
        return sample_shadow_basic(uv, cascade, receiver);
    }
    let unclamped = det_barrier(coordinates.z - slope_bias(normal, cascade));
    let receiver = clamp(unclamped, 0.0, 1.0);
    switch technique {
        case 3u: { return sample_shadow_vsm(uv, cascade, receiver); }
        case 4u: { return sample_shadow_evsm(uv, cascade, receiver); }
        case 5u: { return sample_shadow_msm(uv, cascade, receiver); }
        case 2u: { return sample_shadow_pcss(uv, cascade, unclamped); }
        default: {
            if (kernel <= 5u) {
                return sample_shadow_pcf(uv, cascade, receiver);
            }
            return sample_shadow_poisson_pcf(uv, cascade, receiver);
        }
    }
}

// Visibility of the light at a world position: 1 lit, 0 shadowed. The view
// depth is positive in front of the camera.
fn calculate_shadow(world_position: vec3<f32>, view_depth: f32, normal: vec3<f32>) -> f32 {
    if (shadow_setting(csm_uniforms.cascade_count) == 0u) {
        return 1.0;
    }
    let cascade = select_cascade(view_depth);
    let visibility = shadow_in_cascade(world_position, normal, cascade);
    let blend = csm_uniforms.cascade_blend_range;
    if (blend > 0.0 && cascade + 1u < min(csm_uniforms.cascade_count, 4u)) {
        let far = csm_uniforms.cascades[cascade].far_distance;
        let start = det_barrier(far * det_barrier(1.0 - blend));
        if (view_depth > start) {
            let next = shadow_in_cascade(world_position, normal, cascade + 1u);
            let t = det_div(det_barrier(view_depth - start), det_barrier(far - start));
            return det_mix(visibility, next, t);
        }
    }
    return visibility;
}

fn get_cascade_debug_color(cascade: u32) -> vec3<f32> {
    switch cascade {
        case 0u: { return vec3<f32>(1.0, 0.0, 0.0); }
        case 1u: { return vec3<f32>(0.0, 1.0, 0.0); }
        case 2u: { return vec3<f32>(0.0, 0.0, 1.0); }
        case 3u: { return vec3<f32>(1.0, 1.0, 0.0); }
        default: { return vec3<f32>(1.0, 0.0, 1.0); }
    }
}

fn apply_debug_visualization(color: vec3<f32>, view_depth: f32) -> vec3<f32> {
    if (csm_uniforms.debug_mode == 0u) {
        return color;
    }
    let tint = get_cascade_debug_color(select_cascade(view_depth));
    return det_mix4(vec4<f32>(color, 0.0), vec4<f32>(tint, 0.0), vec4<f32>(0.3)).xyz;
}

// Depth pass: the instance index names the cascade, so each cascade's
// layer is drawn with its own first instance.
@vertex
fn shadow_vs_main(@location(0) position: vec3<f32>, @builtin(instance_index) cascade: u32) -> @builtin(position) vec4<f32> {
    det_seed(f32(cascade));
    return world_to_light_space(position, cascade);
}

@fragment
fn shadow_fs_main() -> @location(0) vec4<f32> {
    return vec4<f32>(0.0, 0.0, 0.0, 1.0);
}

// Demonstration pass: a grey surface lit by the light and its shadow.
struct StandardCamera {
    view: mat4x4<f32>,
    projection: mat4x4<f32>,
    view_projection: mat4x4<f32>,
    position: vec3<f32>,
    _padding: f32,
}

@group(0) @binding(0) var<uniform> standard_camera: StandardCamera;

struct StandardVertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) view_depth: f32,
}

@vertex
fn standard_vs_main(@location(0) position: vec3<f32>, @location(1) normal: vec3<f32>,
                    @location(2) uv: vec2<f32>) -> StandardVertexOutput {
    det_seed(position.x);
    let world = vec4<f32>(position, 1.0);
    var out: StandardVertexOutput;
    out.clip_position = det_mat4_mul_vec4(standard_camera.view_projection, world);
    out.world_position = position;
    out.normal = det_normalize3(normal);
    out.uv = uv;
    out.view_depth = -det_mat4_mul_vec4(standard_camera.view, world).z;
    return out;
}

@fragment
fn standard_fs_main(in: StandardVertexOutput) -> @location(0) vec4<f32> {
    det_seed(in.clip_position.x);
    let base = vec3<f32>(0.8);
    let facing = max(det_dot3(in.normal, -det_normalize3(csm_uniforms.light_direction.xyz)), 0.0);
    let shadow = calculate_shadow(in.world_position, in.view_depth, in.normal);
    let lit = det_barrier3(det_barrier3(base * facing) * shadow);
    let color = det_barrier3(vec3<f32>(0.1) + lit);
    return vec4<f32>(apply_debug_visualization(color, in.view_depth), 1.0);
}
