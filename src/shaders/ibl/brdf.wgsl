// src/shaders/ibl/brdf.wgsl
// The split-sum BRDF table: for n.v along x and roughness along y, the
// scale A and bias B that shaders apply as F0 * A + B. Assembled after the
// determinism include and the shared IBL include.

#include "../includes/ibl_common.wgsl"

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

// Adds one sample's terms to the (scale, bias) sums of the texel seen from
// v; g1_v is the texel's masking term g1(n.v, k).
fn brdf_accumulate(sums: ptr<function, vec2<f32>>, v: vec3<f32>, n_dot_v: f32, g1_v: f32, h: vec3<f32>, k: f32) {
    let v_dot_h = det_dot3(v, h);
    let l = det_normalize3(det_barrier3(h * det_barrier(2.0 * v_dot_h)) - v);
    let n_dot_l = max(l.z, 0.0);
    let n_dot_h = max(h.z, 0.0);
    let vh = max(v_dot_h, 0.0);
    if (n_dot_l > 0.0) {
        let g = det_barrier(det_barrier(g1_v * g1(n_dot_l, k)) * vh);
        let g_vis = det_div(g, max(det_barrier(n_dot_h * n_dot_v), 1e-5));
        let t = 1.0 - vh;
        let t2 = det_barrier(t * t);
        let fc = det_barrier(det_barrier(t2 * t2) * t);
        (*sums).x = (*sums).x + det_barrier((1.0 - fc) * g_vis);
        (*sums).y = (*sums).y + det_barrier(fc * g_vis);
    }
}

// The texel's n.v for column x, and its view vector.
fn brdf_n_dot_v(x: u32, size: f32) -> f32 {
    return clamp(det_div(f32(x) + 0.5, size), 0.0, 1.0);
}

fn brdf_view(n_dot_v: f32) -> vec3<f32> {
    return vec3<f32>(det_sqrt(max(1.0 - det_barrier(n_dot_v * n_dot_v), 0.0)), 0.0, n_dot_v);
}

fn brdf_store(x: u32, y: u32, sums: vec2<f32>, n: f32) {
    if (x < params.brdf_size) {
        let out = vec4<f32>(clamp(det_div(sums.x, n), 0.0, 1.0), clamp(det_div(sums.y, n), 0.0, 1.0), 0.0, 0.0);
        textureStore(brdf_table, vec2<u32>(x, y), out);
    }
}

// Each invocation integrates four neighbouring texels of one row: they share
// the row's roughness and so every sample's half vector, the costliest part
// of a sample (a square root, a sine and a cosine through the pinned
// operations), which is made once for the four. Each texel's own sums take
// the very operations, in the very order, that one invocation per texel
// would. The host dispatches a quarter as many columns.
@compute @workgroup_size(8, 8, 1)
fn cs_brdf_lut(@builtin(global_invocation_id) id: vec3<u32>) {
    det_seed(f32(id.x));
    let x0 = id.x * 4u;
    if (id.z > 0u || x0 >= params.brdf_size || id.y >= params.brdf_size) {
        return;
    }
    let size = f32(params.brdf_size);
    let r = clamp(det_div(f32(id.y) + 0.5, size), 0.0, 1.0);
    let a = det_barrier(r * r);
    let alpha = a;
    let k = det_barrier(det_barrier((alpha + 1.0) * (alpha + 1.0)) * 0.125);
    let count = max(params.sample_count, 1u);
    let n_dot_v = vec4<f32>(brdf_n_dot_v(x0, size), brdf_n_dot_v(x0 + 1u, size), brdf_n_dot_v(x0 + 2u, size),
                            brdf_n_dot_v(x0 + 3u, size));
    let v0 = brdf_view(n_dot_v.x);
    let v1 = brdf_view(n_dot_v.y);
    let v2 = brdf_view(n_dot_v.z);
    let v3 = brdf_view(n_dot_v.w);
    let g1_v = vec4<f32>(g1(n_dot_v.x, k), g1(n_dot_v.y, k), g1(n_dot_v.z, k), g1(n_dot_v.w, k));

    var sums0 = vec2<f32>(0.0, 0.0);
    var sums1 = vec2<f32>(0.0, 0.0);
    var sums2 = vec2<f32>(0.0, 0.0);
    var sums3 = vec2<f32>(0.0, 0.0);
    for (var i = 0u; i < count; i = i + 1u) {
        let h = ggx_half_vector(hammersley(i, count), a);
        brdf_accumulate(&sums0, v0, n_dot_v.x, g1_v.x, h, k);
        brdf_accumulate(&sums1, v1, n_dot_v.y, g1_v.y, h, k);
        brdf_accumulate(&sums2, v2, n_dot_v.z, g1_v.z, h, k);
        brdf_accumulate(&sums3, v3, n_dot_v.w, g1_v.w, h, k);
    }
    let n = f32(count);
    brdf_store(x0, id.y, sums0, n);
    brdf_store(x0 + 1u, id.y, sums1, n);
    brdf_store(x0 + 2u, id.y, sums2, n);
    brdf_store(x0 + 3u, id.y, sums3, n);
}
