// The current average of a running sum reduced to one luminance value per
// 4 x 4 pixel block, for the convergence readings.
struct LuminanceUniforms {
    width: u32,
    height: u32,
    sample_count: u32,
    _pad: u32,
}

@group(0) @binding(0) var accumulation: texture_2d<f32>;
@group(0) @binding(1) var luminance_out: texture_storage_2d<r32float, write>;
@group(0) @binding(2) var<uniform> u: LuminanceUniforms;

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let out_width = (u.width + 3u) / 4u;
    let out_height = (u.height + 3u) / 4u;
    if (id.x >= out_width || id.y >= out_height) {
        return;
    }
    let scale = 1.0 / f32(max(u.sample_count, 1u));
    var sum = 0.0;
    var count = 0u;
    for (var dy = 0u; dy < 4u; dy = dy + 1u) {
        for (var dx = 0u; dx < 4u; dx = dx + 1u) {
            let x = id.x * 4u + dx;
            let y = id.y * 4u + dy;
            if (x < u.width && y < u.height) {
                let c = textureLoad(accumulation, vec2<i32>(i32(x), i32(y)), 0).rgb * scale;
                sum = sum + dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
                count = count + 1u;
            }
        }
    }
    textureStore(luminance_out, vec2<i32>(id.xy), vec4<f32>(sum / f32(max(count, 1u)), 0.0, 0.0, 1.0));
}
