// src/shaders/moment_generation.wgsl
//
// Moments of the cascade depth maps for the variance and moment shadow
// techniques, one invocation per texel and cascade. Needs the determinism
// helpers and the moment functions (includes/shadow_moments.wgsl) in front
// of it.
//
// EVSM stores the warp of evsm_warp_depth: exp(c+ (d - 1)), shifted so that
// its largest value is 1, and -exp(-c- d), negated so that the stored first
// moment rises with depth; both stay within what Rgba16Float holds for
// exponents up to 5.5.

struct MomentParams {
    technique: u32,
    cascade_count: u32,
    evsm_positive_exp: f32,
    evsm_negative_exp: f32,
    shadow_map_size: u32,
    _padding: vec3<u32>,
}

// The depth array is bound as unfilterable float texels: the OpenGL ES
// back-end cannot load texels from a depth-typed binding, and the depth
// arrives in the first channel either way.
@group(0) @binding(0) var depth_maps: texture_2d_array<f32>;
@group(0) @binding(1) var moment_maps: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(2) var<uniform> params: MomentParams;

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    det_seed(params.evsm_positive_exp);
    if (id.x >= params.shadow_map_size || id.y >= params.shadow_map_size || id.z >= params.cascade_count) {
        return;
    }
    let d = textureLoad(depth_maps, vec2<i32>(id.xy), i32(id.z), 0).x;
    let d2 = det_barrier(d * d);
    var moments = vec4<f32>(d, d2, 0.0, 0.0);
    if (params.technique == 4u) {
        let warped = evsm_warp_depth(d, vec2<f32>(params.evsm_positive_exp, params.evsm_negative_exp));
        moments = vec4<f32>(warped.x, det_barrier(warped.x * warped.x), warped.y, det_barrier(warped.y * warped.y));
    } else if (params.technique == 5u) {
        moments = vec4<f32>(d, d2, det_barrier(d2 * d), det_barrier(d2 * d2));
    }
    textureStore(moment_maps, vec2<i32>(id.xy), i32(id.z), moments);
}
