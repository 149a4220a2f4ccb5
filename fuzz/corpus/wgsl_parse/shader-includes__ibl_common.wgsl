// src/shaders/includes/ibl_common.wgsl
//
// What every IBL compute kernel shares: the 48-byte uniform block at group
// 0, binding 0 (the host's PrefilterUniforms, written whole), the circle
// constants and the direction through a cube texel. Assembled after the
// determinism include, before the kernel.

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

// The unit direction through the centre of texel (x, y) of a cube face, in
// WebGPU's layer order +X, -X, +Y, -Y, +Z, -Z.
fn cube_texel_direction(face: u32, x: u32, y: u32, size: u32) -> vec3<f32> {
    let edge = f32(size);
    let cx = 2.0 * det_div(f32(x) + 0.5, edge) - 1.0;
    let cy = 2.0 * det_div(f32(y) + 0.5, edge) - 1.0;
    var d: vec3<f32>;
    switch face {
        case 0u: { d = vec3<f32>(1.0, -cy, -cx); }
        case 1u: { d = vec3<f32>(-1.0, -cy, cx); }
        case 2u: { d = vec3<f32>(cx, 1.0, cy); }
        case 3u: { d = vec3<f32>(cx, -1.0, -cy); }
        case 4u: { d = vec3<f32>(cx, -cy, 1.0); }
        default: { d = vec3<f32>(-cx, -cy, -1.0); }
    }
    return det_normalize3(d);
}
