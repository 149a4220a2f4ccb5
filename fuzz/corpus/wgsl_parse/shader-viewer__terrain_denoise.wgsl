// The a-trous edge-stopping filter: one 5 x 5 B3-spline pass with holes of
// step_width pixels, each tap weighted down by its colour and depth
// distance from the centre. One invocation per pixel.

struct DenoiseUniforms {
    width: f32,
    height: f32,
    step_width: f32,
    sigma_color: f32,
    sigma_normal: f32,
    sigma_depth: f32,
    padding: vec2<f32>,
};

@group(0) @binding(0) var input_color: texture_2d<f32>;
@group(0) @binding(1) var output_color: texture_storage_2d<rgba16float, write>;
@group(0) @binding(2) var depth_texture: texture_depth_2d;
@group(0) @binding(3) var<uniform> params: DenoiseUniforms;

fn kernel_weight(i: i32) -> f32 {
    let k = array<f32, 5>(0.0625, 0.25, 0.375, 0.25, 0.0625);
    return k[i + 2];
}

@compute @workgroup_size(8, 8)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let size = vec2<i32>(i32(params.width), i32(params.height));
    let p = vec2<i32>(gid.xy);
    if (p.x >= size.x || p.y >= size.y) {
        return;
    }
    let centre = textureLoad(input_color, p, 0);
    let centre_depth = textureLoad(depth_texture, p, 0);
    let step = i32(params.step_width);
    let colour_scale = params.sigma_color * params.sigma_color + 1e-5;
    let depth_scale = params.sigma_depth * params.sigma_depth + 1e-5;
    var sum = vec3<f32>(0.0);
    var weights = 0.0;
    for (var j = -2; j <= 2; j = j + 1) {
        for (var i = -2; i <= 2; i = i + 1) {
            let q = p + vec2<i32>(i, j) * step;
            if (q.x < 0 || q.y < 0 || q.x >= size.x || q.y >= size.y) {
                continue;
            }
            let c = textureLoad(input_color, q, 0).rgb;
            let d = textureLoad(depth_texture, q, 0);
            let dc = centre.rgb - c;
            let dd = centre_depth - d;
            let w = kernel_weight(i) * kernel_weight(j) * exp(-dot(dc, dc) / colour_scale) *
                    exp(-(dd * dd) / depth_scale);
            sum = sum + c * w;
            weights = weights + w;
        }
    }
    textureStore(output_color, p, vec4<f32>(sum / max(weights, 1e-5), centre.a));
}
