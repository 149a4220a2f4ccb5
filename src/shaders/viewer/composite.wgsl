// The viewer's composite: per pixel, the sky where the G-buffer's view
// depth reaches the far plane and the scene colour elsewhere, with the
// fog (premultiplied colour, opacity in alpha) laid over the result.
struct CompParams {
    far_plane: f32,
    _pad0: f32,
    _pad1: f32,
    _pad2: f32,
};

@group(0) @binding(0) var sky_tex: texture_2d<f32>;
@group(0) @binding(1) var depth_tex: texture_2d<f32>;
@group(0) @binding(2) var fog_tex: texture_2d<f32>;
@group(0) @binding(3) var<uniform> params: CompParams;
@group(0) @binding(4) var color_tex: texture_2d<f32>;

struct VSOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> VSOut {
    // One triangle over the whole target, uv (0, 0) at the top-left corner.
    let x = f32(2u * (i & 1u));
    let y = f32(2u * ((i >> 1u) & 1u));
    var out: VSOut;
    out.clip = vec4<f32>(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
    out.uv = vec2<f32>(x, y);
    return out;
}

@fragment
fn fs_main(in: VSOut) -> @location(0) vec4<f32> {
    // Every texture is addressed by the pixel of the colour source.
    let size = vec2<f32>(textureDimensions(color_tex, 0));
    let pixel = vec2<i32>(in.uv * size);
    let depth = textureLoad(depth_tex, pixel, 0).r;
    let sky = textureLoad(sky_tex, pixel, 0).rgb;
    let fog = textureLoad(fog_tex, pixel, 0);
    let colour = textureLoad(color_tex, pixel, 0).rgb;
    var base = colour;
    if (depth >= params.far_plane * 0.999) {
        base = sky;
    }
    return vec4<f32>(base * (1.0 - fog.a) + fog.rgb, 1.0);
}
