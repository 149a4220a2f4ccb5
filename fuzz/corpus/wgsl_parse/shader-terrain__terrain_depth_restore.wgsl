// src/shaders/terrain/terrain_depth_restore.wgsl
//
// Writes stored depth values back into a depth texture: WebGPU forbids
// copying bytes into a depth32float texture, so a cached shadow layer is
// uploaded as r32float and drawn into the depth attachment, one texel per
// pixel, with depth writes on and the comparison set to always. Assembled
// after the full-screen triangle.

@group(0) @binding(0) var restored_depth: texture_2d<f32>;

@fragment
fn restore_depth_fragment(@builtin(position) position: vec4<f32>) -> @builtin(frag_depth) f32 {
    return textureLoad(restored_depth, vec2<i32>(position.xy), 0).r;
}
