// What any sample of a motion-blurred snapshot covered (after the
// full-screen triangle): each sample's depth written into the coverage
// depth with a less-than test, so a pixel keeps the nearest depth any
// sample left there and stays at the far plane only where none drew.
@group(0) @binding(0) var sample_depth: texture_depth_2d;

@fragment
fn fs_union(in: FullscreenVertex) -> @builtin(frag_depth) f32 {
    let size = vec2<i32>(textureDimensions(sample_depth)) - vec2<i32>(1);
    let at = clamp(vec2<i32>(in.position.xy), vec2<i32>(0), size);
    return textureLoad(sample_depth, at, 0);
}
