// What the height field's ambient-occlusion and sun-visibility kernels of
// both renderers share: where an output texel sits on the field, how a
// height sample becomes a scene height and the azimuths the occlusion
// marches along.

// The centre of output texel `id` in uv, over an output of `size` texels.
fn heightfield_texel_uv(id: vec2<u32>, size: vec2<f32>) -> vec2<f32> {
    return (vec2<f32>(id) + vec2<f32>(0.5)) / size;
}

// A stored height `h` as a scene height: above `height_min`, times
// `height_scale`.
fn heightfield_scene_height(h: f32, height_min: f32, height_scale: f32) -> f32 {
    return (h - height_min) * height_scale;
}

// The unit step in uv of the azimuth `angle` (radians from +u towards +v).
fn heightfield_azimuth(angle: f32) -> vec2<f32> {
    return vec2<f32>(cos(angle), sin(angle));
}
