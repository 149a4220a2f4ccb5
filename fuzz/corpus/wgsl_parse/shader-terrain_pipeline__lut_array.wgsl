// The colour table as an array of textures (every slot holds a table); the
// element count is written in where LUT_SLOTS stands.
@group(2) @binding(0) var lut_tex: binding_array<texture_2d<f32>, LUT_SLOTS>;
@group(2) @binding(1) var lut_samp: sampler;

fn sample_lut(t: f32, row: f32) -> vec3<f32> {
    let rows = max(f32(textureDimensions(lut_tex[0], 0).y), 1.0);
    return textureSampleLevel(lut_tex[0], lut_samp, vec2<f32>(t, (row + 0.5) / rows), 0.0).rgb;
}
