// src/shaders/includes/csm_uniforms.wgsl
//
// The cascaded-shadow block every shadow-sampling program reads, as one
// text: the host writes it byte for byte from qv::shadows::CsmUniforms
// (src/render/shadows/uniforms.hpp), whose size and member offsets a test
// checks against this layout. The same bytes serve the uniform and the
// read-only storage address space.

struct ShadowCascade {
    light_projection: mat4x4<f32>,
    light_view_proj: mat4x4<f32>,
    near_distance: f32,
    far_distance: f32,
    texel_size: f32,
    _padding: f32,
}

struct CsmUniforms {
    light_direction: vec4<f32>,
    light_view: mat4x4<f32>,
    cascades: array<ShadowCascade, 4>,
    cascade_count: u32,
    pcf_kernel_size: u32,
    depth_bias: f32,
    slope_bias: f32,
    shadow_map_size: f32,
    debug_mode: u32,
    evsm_positive_exp: f32,
    evsm_negative_exp: f32,
    peter_panning_offset: f32,
    enable_unclipped_depth: u32,
    depth_clip_factor: f32,
    technique: u32,
    technique_flags: u32,
    _pad1a: f32,
    _pad1b: f32,
    _pad1c: f32,
    technique_params: vec4<f32>,
    technique_reserved: vec4<f32>,
    cascade_blend_range: f32,
    _pad2a: f32,
    _pad2b: f32,
    _pad2c: f32,
    _pad2d: array<vec4<f32>, 6>,
}
