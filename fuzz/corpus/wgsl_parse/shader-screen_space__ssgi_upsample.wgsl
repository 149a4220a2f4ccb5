// Brings the working-size radiance to the viewport: a bilinear sample, or
// a 3 x 3 blend whose weights fall with distance, with the depth step and
// with the normal's turn from the centre pixel, so light does not bleed
// across edges.

@group(0) @binding(0) var radiance_tex: texture_2d<f32>;
@group(0) @binding(1) var upscaled_out: texture_storage_2d<rgba16float, write>;
@group(0) @binding(2) var linear_sampler: sampler;
@group(0) @binding(3) var depth_tex: texture_2d<f32>;
@group(0) @binding(4) var normal_tex: texture_2d<f32>;
@group(0) @binding(5) var<uniform> settings: SsgiSettings;

@compute @workgroup_size(8, 8, 1)
fn cs_edge_aware_upsample(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(upscaled_out);
    let q = id.xy;
    if (any(q >= size)) {
        return;
    }
    let uv = pixel_uv(q, size);
    if (settings.use_edge_aware == 0u) {
        textureStore(upscaled_out, vec2<i32>(q), textureSampleLevel(radiance_tex, linear_sampler, uv, 0.0));
        return;
    }
    let working = vec2<f32>(textureDimensions(radiance_tex));
    let last = vec2<i32>(size) - 1;
    let centre_depth = textureLoad(depth_tex, vec2<i32>(q), 0).r;
    let centre_normal = decode_normal(textureLoad(normal_tex, vec2<i32>(q), 0));
    let sigma_depth = max(settings.upsample_depth_sigma, 0.0001);
    let sigma_normal = max(settings.upsample_normal_sigma, 0.0001);
    var sum = vec4<f32>(0.0);
    var weights = 0.0;
    for (var j = -1; j <= 1; j = j + 1) {
        for (var i = -1; i <= 1; i = i + 1) {
            let offset = vec2<f32>(f32(i), f32(j));
            let colour = textureSampleLevel(radiance_tex, linear_sampler,
                                            clamp(uv + offset / working, vec2<f32>(0.0), vec2<f32>(1.0)), 0.0);
            let texel = clamp(vec2<i32>(q) + vec2<i32>(i, j), vec2<i32>(0), last);
            let depth = textureLoad(depth_tex, texel, 0).r;
            let n = decode_normal(textureLoad(normal_tex, texel, 0));
            let w = exp(-dot(offset, offset) * 0.5) * exp(-abs(depth - centre_depth) / sigma_depth) *
                    exp(-(1.0 - dot(n, centre_normal)) / sigma_normal);
            sum = sum + colour * w;
            weights = weights + w;
        }
    }
    textureStore(upscaled_out, vec2<i32>(q), sum / max(weights, 0.0001));
}
