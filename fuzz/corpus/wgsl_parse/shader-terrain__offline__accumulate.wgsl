// Adds one rendered sample to a running sum. The sum ping-pongs between two
// textures so that no dispatch reads what it writes; the division by the
// sample count waits for the resolve.
struct AccumulateUniforms {
    sample_index: u32,
    width: u32,
    height: u32,
    _pad: u32,
}

@group(0) @binding(0) var current_sample: texture_2d<f32>;
@group(0) @binding(1) var previous_sum: texture_2d<f32>;
@group(0) @binding(2) var next_sum: texture_storage_2d<rgba32float, write>;
@group(0) @binding(3) var<uniform> u: AccumulateUniforms;

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= u.width || id.y >= u.height) {
        return;
    }
    let p = vec2<i32>(id.xy);
    let value = textureLoad(current_sample, p, 0) + textureLoad(previous_sum, p, 0);
    textureStore(next_sum, p, value);
}
