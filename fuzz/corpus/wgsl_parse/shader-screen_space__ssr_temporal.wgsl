// Blends the reflection with the previous frame's, a fifth of the history.

@group(0) @binding(0) var current_tex: texture_2d<f32>;
@group(0) @binding(1) var history_tex: texture_2d<f32>;
@group(0) @binding(2) var filtered_out: texture_storage_2d<rgba16float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_temporal(@builtin(global_invocation_id) id: vec3<u32>) {
    let pixel = vec2<i32>(id.xy);
    if (any(id.xy >= textureDimensions(filtered_out))) {
        return;
    }
    let current = textureLoad(current_tex, pixel, 0);
    let history = textureLoad(history_tex, pixel, 0);
    textureStore(filtered_out, pixel, mix(current, history, 0.2));
}
