// src/shaders/includes/ibl_common.wgsl
//
// What every IBL compute kernel shares: the 48-byte uniform block at group
// 0, binding 0 (the host's PrefilterUniforms, written whole) and the circle
// constants. Assembled after the determinism include, before the kernel.

struct PrefilterUniforms {
    env_size: u32,
    src_width: u32,
    src_height: u32,
    face_count: u32,
    mip_level: u32,
    max_mip_levels: u32,
    sample_count: u32,
    brdf_size: u32,
    roughness: f32,
    intensity: f32,
    pad0: f32,
    pad1: f32,
}

@group(0) @binding(0) var<uniform> params: PrefilterUniforms;

const IBL_PI: f32 = 3.14159265359;
const IBL_TWO_PI: f32 = 6.28318530718;
