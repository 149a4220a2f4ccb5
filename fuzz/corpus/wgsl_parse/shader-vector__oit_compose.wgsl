// src/shaders/vector/oit_compose.wgsl
//
// Resolves weighted blended transparency: the accumulation holds
// (sum a*c, sum a), the revealage prod(1 - a). The output is straight colour
// with coverage alpha, one unfiltered texel of each per pixel, so the
// target has the accumulation's size. Assembled after the engine's
// full-screen
// triangle, whose fullscreen_vertex is the vertex stage.

@group(0) @binding(0) var accum_texture: texture_2d<f32>;
@group(0) @binding(1) var reveal_texture: texture_2d<f32>;

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let pixel = vec2<i32>(in.position.xy);
    let accum = textureLoad(accum_texture, pixel, 0);
    let reveal = textureLoad(reveal_texture, pixel, 0).r;
    var color = vec3<f32>(0.0);
    if (accum.a > 1e-5) {
        color = accum.rgb / accum.a;
    }
    return vec4<f32>(color, 1.0 - reveal);
}
