// The viewer's composite: per pixel, the sky where the G-buffer's view
// depth reaches the far plane and the scene colour elsewhere, with the
// fog (premultiplied colour, opacity in alpha) laid over the result.
// Assembled after the full-screen triangle.
struct CompParams {
    far_plane: f32,
    _pad0: f32,
    // Non-zero while the sky is on: a pixel the geometry pass left at its
    // cleared view depth of 0 (nothing drawn there) shows the sky too.
    sky_where_empty: f32,
    _pad2: f32,
};

@group(0) @binding(0) var sky_tex: texture_2d<f32>;
@group(0) @binding(1) var depth_tex: texture_2d<f32>;
@group(0) @binding(2) var fog_tex: texture_2d<f32>;
@group(0) @binding(3) var<uniform> params: CompParams;
@group(0) @binding(4) var color_tex: texture_2d<f32>;

@fragment
fn fs_main(in: FullscreenVertex) -> @location(0) vec4<f32> {
    // Every texture is addressed by the pixel of the colour source.
    let size = vec2<f32>(textureDimensions(color_tex, 0));
    let pixel = vec2<i32>(in.uv * size);
    let depth = textureLoad(depth_tex, pixel, 0).r;
    let sky = textureLoad(sky_tex, pixel, 0).rgb;
    let fog = textureLoad(fog_tex, pixel, 0);
    let colour = textureLoad(color_tex, pixel, 0).rgb;
    var base = colour;
    let empty = params.sky_where_empty != 0.0 && depth <= 0.0;
    if (depth >= params.far_plane * 0.999 || empty) {
        base = sky;
    }
    return vec4<f32>(base * (1.0 - fog.a) + fog.rgb, 1.0);
}
