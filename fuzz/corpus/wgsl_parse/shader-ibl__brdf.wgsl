// src/shaders/ibl/brdf.wgsl
// The split-sum BRDF table: for n.v along x and roughness along y, the
// scale A and bias B that shaders apply as F0 * A + B. Assembled after the
// determinism include and the shared IBL include.


@group(0) @binding(1) var brdf_table: texture_storage_2d<rgba16float, write>;

fn hammersley(i: u32, n: u32) -> vec2<f32> {
    return vec2<f32>(det_div(f32(i), f32(n)), f32(reverseBits(i)) * 2.3283064365386963e-10);
}

// GGX half vector about +z (tangent space) for the point xi and a = r^2.
fn ggx_half_vector(xi: vec2<f32>, a: f32) -> vec3<f32> {
    let a2 = det_barrier(a * a);
    let phi = det_barrier(IBL_TWO_PI * xi.x);
    let cos_theta = det_sqrt(det_div(1.0 - xi.y, 1.0 + det_barrier((a2 - 1.0) * xi.y)));
    let sin_theta = det_sqrt(max(1.0 - det_barrier(cos_theta * cos_theta), 0.0));
    return vec3<f32>(det_barrier(det_cos(phi) * sin_theta), det_barrier(det_sin(phi) * sin_theta), cos_theta);
}

// Schlick-GGX masking for image-based lighting, k = (alpha + 1)^2 / 8.
fn g1(x: f32, k: f32) -> f32 {
    return det_div(x, det_barrier(x * (1.0 - k)) + k);
}

@compute @workgroup_size(8, 8, 1)
fn cs_brdf_lut(@builtin(global_invocation_id) id: vec3<u32>) {
    det_seed(f32(id.x));
    if (id.z > 0u || id.x >= params.brdf_size || id.y >= params.brdf_size) {
        return;
    }
    let size = f32(params.brdf_size);
    let n_dot_v = clamp(det_div(f32(id.x) + 0.5, size), 0.0, 1.0);
    let r = clamp(det_div(f32(id.y) + 0.5, size), 0.0, 1.0);
    let v = vec3<f32>(det_sqrt(max(1.0 - det_barrier(n_dot_v * n_dot_v), 0.0)), 0.0, n_dot_v);
    let a = det_barrier(r * r);
    let alpha = a;
    let k = det_barrier(det_barrier((alpha + 1.0) * (alpha + 1.0)) * 0.125);
    let count = max(params.sample_count, 1u);

    var scale = 0.0;
    var bias = 0.0;
    for (var i = 0u; i < count; i = i + 1u) {
        let h = ggx_half_vector(hammersley(i, count), a);
        let v_dot_h = det_dot3(v, h);
        let l = det_normalize3(det_barrier3(h * det_barrier(2.0 * v_dot_h)) - v);
        let n_dot_l = max(l.z, 0.0);
        let n_dot_h = max(h.z, 0.0);
        let vh = max(v_dot_h, 0.0);
        if (n_dot_l > 0.0) {
            let g = det_barrier(det_barrier(g1(n_dot_v, k) * g1(n_dot_l, k)) * vh);
            let g_vis = det_div(g, max(det_barrier(n_dot_h * n_dot_v), 1e-5));
            let t = 1.0 - vh;
            let t2 = det_barrier(t * t);
            let fc = det_barrier(det_barrier(t2 * t2) * t);
            scale = scale + det_barrier((1.0 - fc) * g_vis);
            bias = bias + det_barrier(fc * g_vis);
        }
    }
    let n = f32(count);
    let out = vec4<f32>(clamp(det_div(scale, n), 0.0, 1.0), clamp(det_div(bias, n), 0.0, 1.0), 0.0, 0.0);
    textureStore(brdf_table, vec2<u32>(id.x, id.y), out);
}
