// Half-resolution fog brought to the full-resolution output: plain
// bilinear, or depth-aware, where each of the four nearest source texels
// is weighted down by how far the view depth under it lies from the depth
// of the destination pixel, so fog does not bleed across silhouettes.

struct UpsampleParams {
    sigma: f32,
    use_bilateral: u32,
    _pad0: f32,
    _pad1: f32,
};

@group(0) @binding(0) var source_fog: texture_2d<f32>;
@group(0) @binding(1) var source_sampler: sampler;
@group(0) @binding(2) var destination: texture_storage_2d<rgba16float, write>;
// The full-resolution linear view depth: R32 float, not filterable, so it
// is loaded and interpolated here.
@group(0) @binding(3) var view_depth: texture_2d<f32>;
@group(0) @binding(5) var<uniform> params: UpsampleParams;

fn depth_texel(texel: vec2<i32>, size: vec2<i32>) -> f32 {
    return textureLoad(view_depth, clamp(texel, vec2<i32>(0), size - 1), 0).r;
}

// The view depth at a normalised position, bilinear with clamped edges.
fn depth_at(uv: vec2<f32>) -> f32 {
    let size = vec2<i32>(textureDimensions(view_depth, 0));
    let base = uv * vec2<f32>(size) - 0.5;
    let i0 = vec2<i32>(floor(base));
    let f = fract(base);
    let top = mix(depth_texel(i0, size), depth_texel(i0 + vec2<i32>(1, 0), size), f.x);
    let bottom = mix(depth_texel(i0 + vec2<i32>(0, 1), size), depth_texel(i0 + vec2<i32>(1, 1), size), f.x);
    return mix(top, bottom, f.y);
}

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(destination);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    let uv = (vec2<f32>(id.xy) + 0.5) / vec2<f32>(size);
    if (params.use_bilateral == 0u) {
        textureStore(destination, vec2<i32>(id.xy), textureSampleLevel(source_fog, source_sampler, uv, 0.0));
        return;
    }
    let source_size = vec2<i32>(textureDimensions(source_fog, 0));
    let d_ref = depth_at(uv);
    let base = uv * vec2<f32>(source_size) - 0.5;
    let i0 = vec2<i32>(floor(base));
    let f = fract(base);
    let sigma = max(params.sigma, 1e-6);
    var sum = vec4<f32>(0.0);
    var weights = 0.0;
    for (var b = 0; b < 2; b = b + 1) {
        for (var a = 0; a < 2; a = a + 1) {
            let texel = i0 + vec2<i32>(a, b);
            let centre = (vec2<f32>(texel) + 0.5) / vec2<f32>(source_size);
            let wx = select(1.0 - f.x, f.x, a == 1);
            let wy = select(1.0 - f.y, f.y, b == 1);
            let w = wx * wy * exp(-abs(d_ref - depth_at(centre)) / sigma);
            // Clamped like the sampler's edges.
            let fog = textureLoad(source_fog, clamp(texel, vec2<i32>(0), source_size - 1), 0);
            sum = sum + w * fog;
            weights = weights + w;
        }
    }
    textureStore(destination, vec2<i32>(id.xy), sum / max(weights, 1e-6));
}
