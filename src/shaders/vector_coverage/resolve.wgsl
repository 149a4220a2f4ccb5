// Composites each layer once per pixel from its exact coverage, in layer
// order, premultiplied source-over in linear colour. A layer is never
// blended piece by piece, so shapes of one layer sharing an edge leave no
// seam: the pixel gets their summed coverage.

struct ResolveParams {
    extent_layers: vec4<u32>,  // width, band rows, layers, band pixels
    // x: pixels to resolve, y: the first of them in the active list, z: the
    // pixel the output's binding starts at (a dispatch resolves one window).
    dispatch: vec4<u32>,
}

@group(0) @binding(0) var<storage, read> coverage: array<f32>;
@group(0) @binding(1) var<storage, read> layer_colors: array<vec4<f32>>;
@group(0) @binding(2) var<uniform> params: ResolveParams;
@group(0) @binding(3) var<storage, read_write> output_rgba: array<vec4<f32>>;
@group(0) @binding(4) var<storage, read_write> errors: array<atomic<u32>, 4>;
@group(0) @binding(5) var<storage, read> active_pixels: array<u32>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let g = gid.x;
    det_seed(f32(g));
    if (g >= params.dispatch.x) {
        return;
    }
    atomicOr(&errors[3], 2u);
    let pixel = active_pixels[params.dispatch.y + g];
    let pixels = params.extent_layers.w;
    var acc = vec4<f32>(0.0);
    for (var layer = 0u; layer < params.extent_layers.z; layer = layer + 1u) {
        let color = layer_colors[layer];
        let c = clamp(coverage[layer * pixels + pixel], 0.0, 1.0);
        let sa = clamp(det_barrier(color.a * c), 0.0, 1.0);
        let rem = 1.0 - sa;
        let dst = det_barrier3(acc.rgb * rem);
        acc = vec4<f32>(det_fma(color.r, sa, dst.x), det_fma(color.g, sa, dst.y), det_fma(color.b, sa, dst.z),
                        det_fma(acc.a, rem, sa));
    }
    output_rgba[pixel - params.dispatch.z] = det_barrier4(acc);
}
