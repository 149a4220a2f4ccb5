// src/shaders/det_raster.wgsl
//
// The raster determinism canary: one triangle covering a 64 x 64 float
// target, whose fragments evaluate pinned helpers on the interpolated
// coordinate. Besides the arithmetic it pins rasterisation and varying
// interpolation: a device that interpolates differently changes the bytes
// even when the compute canary matches. The target is 32-bit float because
// an 8-bit target would round away single-unit differences.
// Runs after the determinism include.

struct RasterOut {
    @builtin(position) pos: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> RasterOut {
    det_seed(f32(index));
    // (0, 0), (2, 0), (0, 2): clip positions (-1, -1), (3, -1), (-1, 3).
    let uv = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    var out: RasterOut;
    out.uv = uv;
    out.pos = vec4<f32>(det_fma2(uv, vec2<f32>(2.0, 2.0), vec2<f32>(-1.0, -1.0)), 0.0, 1.0);
    return out;
}

@fragment
fn fs_main(in: RasterOut) -> @location(0) vec4<f32> {
    det_seed(in.pos.x);
    let a = in.uv.x - 1.0;
    let b = det_barrier(in.uv.y - 0.375);
    let v = vec3<f32>(a, b, det_fma(a, 0.5, det_barrier(b * -0.25)));
    let r = det_fma(a, b, det_dot3(v, vec3<f32>(0.5, 0.25, 0.75)));
    let g = det_fma(det_sqrt(abs(a) + 0.125), det_rcp(b + 2.0), det_barrier(det_length3(v) * 0.1));
    let bl = det_fma(det_sin(det_barrier(a * 2.1)), 0.5,
        det_fma(det_cos(det_barrier(b * 1.7)), 0.5, det_barrier(det_pow(abs(b) + 0.25, 1.3) * 0.05)));
    let w = det_fma(det_atan2(a, b + 1.5), det_rcp(3.14159265359), det_smoothstep(-1.0, 1.0, a));
    return vec4<f32>(r, g, bl, w);
}
