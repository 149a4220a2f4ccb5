// What any sample of a motion-blurred snapshot covered: each sample's depth
// written into the coverage depth with a less-than test, so a pixel keeps
// the nearest depth any sample left there and stays at the far plane only
// where none drew.
@group(0) @binding(0) var sample_depth: texture_depth_2d;

@vertex
fn vs_union(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32((i << 1u) & 2u);
    let y = f32(i & 2u);
    return vec4<f32>(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}

@fragment
fn fs_union(@builtin(position) frag: vec4<f32>) -> @builtin(frag_depth) f32 {
    let size = vec2<i32>(textureDimensions(sample_depth)) - vec2<i32>(1);
    let at = clamp(vec2<i32>(frag.xy), vec2<i32>(0), size);
    return textureLoad(sample_depth, at, 0);
}
