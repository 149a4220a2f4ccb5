// A single-channel depth image as a half-float colour image (depth, 0, 0, 1).
struct DepthCopyParams {
    width: u32,
    height: u32,
    _pad0: u32,
    _pad1: u32,
}

@group(0) @binding(0) var source: texture_2d<f32>;
@group(0) @binding(1) var destination: texture_storage_2d<rgba16float, write>;
@group(0) @binding(2) var<uniform> u: DepthCopyParams;

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= u.width || id.y >= u.height) {
        return;
    }
    let p = vec2<i32>(id.xy);
    textureStore(destination, p, vec4<f32>(textureLoad(source, p, 0).x, 0.0, 0.0, 1.0));
}
