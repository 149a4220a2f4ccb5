// The colour table as one texture: row `row` of a table as tall as the texture.
@group(2) @binding(0) var lut_tex: texture_2d<f32>;
@group(2) @binding(1) var lut_samp: sampler;

fn sample_lut(t: f32, row: f32) -> vec3<f32> {
    let rows = max(f32(textureDimensions(lut_tex, 0).y), 1.0);
    return textureSampleLevel(lut_tex, lut_samp, vec2<f32>(t, (row + 0.5) / rows), 0.0).rgb;
}
