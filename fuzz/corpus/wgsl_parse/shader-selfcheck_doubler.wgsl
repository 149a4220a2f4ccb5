// The GPU self-check: every value of the buffer doubled in place.
@group(0) @binding(0) var<storage, read_write> values: array<i32>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    values[id.x] = values[id.x] * 2;
}
