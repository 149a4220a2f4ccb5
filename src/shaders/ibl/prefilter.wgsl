// src/shaders/ibl/prefilter.wgsl
// The two convolutions of the environment cube: the cosine-weighted
// irradiance cube (irradiance / pi, to be multiplied by the albedo) and one
// level of the GGX-prefiltered specular cube. Assembled after the
// determinism include and the shared IBL include. Both clamp their results
// to [0, 1].

#include "../includes/ibl_common.wgsl"

@group(0) @binding(1) var environment: texture_cube<f32>;
@group(0) @binding(2) var environment_sampler: sampler;
@group(0) @binding(3) var output_faces: texture_storage_2d_array<rgba16float, write>;

const IRRADIANCE_SAMPLES: u32 = 128u;

// Point i of the N-point Hammersley set. For the counts used here (at most
// 1024) the reversed bits fit a float's significand, so the conversion is
// exact.
fn hammersley(i: u32, n: u32) -> vec2<f32> {
    return vec2<f32>(det_div(f32(i), f32(n)), f32(reverseBits(i)) * 2.3283064365386963e-10);
}

// The tangent frame about n: its first two axes (n is the third). It is
// the same for every sample of a texel, so each texel makes it once.
struct TangentFrame {
    t: vec3<f32>,
    b: vec3<f32>,
}

fn tangent_frame(n: vec3<f32>) -> TangentFrame {
    var up = vec3<f32>(1.0, 0.0, 0.0);
    if (abs(n.z) >= 0.999) {
        up = vec3<f32>(0.0, 0.0, 1.0);
    }
    let t = det_normalize3(det_cross3(up, n));
    return TangentFrame(t, det_cross3(n, t));
}

// A local vector (p, q, s) of the frame about n, in world space.
fn to_world(local: vec3<f32>, frame: TangentFrame, n: vec3<f32>) -> vec3<f32> {
    return det_normalize3(det_barrier3(frame.t * local.x) + det_barrier3(frame.b * local.y) +
                          det_barrier3(n * local.z));
}

fn local_direction(phi: f32, cos_theta: f32) -> vec3<f32> {
    let sin_theta = det_sqrt(max(1.0 - det_barrier(cos_theta * cos_theta), 0.0));
    return vec3<f32>(det_barrier(det_cos(phi) * sin_theta), det_barrier(det_sin(phi) * sin_theta), cos_theta);
}

// GGX half vector about +z for the point xi and a = roughness^2.
fn ggx_half_vector(xi: vec2<f32>, a: f32) -> vec3<f32> {
    let a2 = det_barrier(a * a);
    let phi = det_barrier(IBL_TWO_PI * xi.x);
    let cos_theta = det_sqrt(det_div(1.0 - xi.y, 1.0 + det_barrier((a2 - 1.0) * xi.y)));
    return local_direction(phi, cos_theta);
}

fn outside_level(id: vec3<u32>) -> bool {
    return id.z >= params.face_count || id.x >= params.env_size || id.y >= params.env_size;
}

@compute @workgroup_size(8, 8, 1)
fn cs_irradiance_convolve(@builtin(global_invocation_id) id: vec3<u32>) {
    det_seed(f32(id.x));
    if (outside_level(id)) {
        return;
    }
    let n = cube_texel_direction(id.z, id.x, id.y, params.env_size);
    let frame = tangent_frame(n);
    // Cosine-weighted samples carry n.l and the 1/pi normalisation, so the
    // plain mean is irradiance / pi.
    var sum = vec3<f32>(0.0);
    for (var i = 0u; i < IRRADIANCE_SAMPLES; i = i + 1u) {
        let xi = hammersley(i, IRRADIANCE_SAMPLES);
        let phi = det_barrier(IBL_TWO_PI * xi.x);
        let local = local_direction(phi, det_sqrt(1.0 - xi.y));
        sum = sum + textureSampleLevel(environment, environment_sampler, to_world(local, frame, n), 0.0).rgb;
    }
    // 1/128 is a power of two: the scaling is exact.
    let mean = clamp(sum * (1.0 / 128.0), vec3<f32>(0.0), vec3<f32>(1.0));
    textureStore(output_faces, vec2<u32>(id.x, id.y), id.z, vec4<f32>(mean, 1.0));
}

// What one texel of a specular level sums: its direction and the frame
// about it, the environment weighted by n.l, and the weights.
struct SpecularTexel {
    n: vec3<f32>,
    frame: TangentFrame,
    sum: vec3<f32>,
    weight: f32,
}

// Adds the sample along the tangent-space half vector `local` to the texel.
fn specular_accumulate(texel: ptr<function, SpecularTexel>, local: vec3<f32>, a2: f32, count: u32,
                       texel_solid_angle: f32, top_level: f32) {
    let n = (*texel).n;
    let v = n;
    let h = to_world(local, (*texel).frame, n);
    let v_dot_h = det_dot3(v, h);
    let l = det_normalize3(det_barrier3(h * det_barrier(2.0 * v_dot_h)) - v);
    let n_dot_l = det_dot3(n, l);
    if (n_dot_l > 0.0) {
        let n_dot_h = max(det_dot3(n, h), 0.0);
        let pdf = det_div(det_barrier(a2 * n_dot_h), max(det_barrier(4.0 * max(v_dot_h, 0.0)), 1e-4)) + 1e-4;
        let sample_solid_angle = det_div(1.0, det_barrier(f32(count) * pdf));
        let level = clamp(det_barrier(0.5 * det_log2(det_div(sample_solid_angle, texel_solid_angle))), 0.0,
                          top_level);
        let color = textureSampleLevel(environment, environment_sampler, l, level).rgb;
        (*texel).sum = (*texel).sum + det_barrier3(color * n_dot_l);
        (*texel).weight = (*texel).weight + n_dot_l;
    }
}

fn specular_texel(face: u32, x: u32, y: u32) -> SpecularTexel {
    let n = cube_texel_direction(face, x, y, params.env_size);
    return SpecularTexel(n, tangent_frame(n), vec3<f32>(0.0), 0.0);
}

fn specular_store(face: u32, x: u32, y: u32, texel: SpecularTexel) {
    if (x < params.env_size) {
        let inv = max(texel.weight, 1e-3);
        let prefiltered = vec3<f32>(det_div(texel.sum.x, inv), det_div(texel.sum.y, inv), det_div(texel.sum.z, inv));
        textureStore(output_faces, vec2<u32>(x, y), face,
                     vec4<f32>(clamp(prefiltered, vec3<f32>(0.0), vec3<f32>(1.0)), 1.0));
    }
}

// Each invocation prefilters four neighbouring texels of one row: the
// tangent-space half vector of every sample (a square root, a sine and a
// cosine through the pinned operations) depends on the level's roughness
// alone, so it is made once for the four. Each texel's own sums take the
// very operations, in the very order, that one invocation per texel would.
// The host dispatches a quarter as many columns.
@compute @workgroup_size(8, 8, 1)
fn cs_specular_prefilter(@builtin(global_invocation_id) id: vec3<u32>) {
    det_seed(f32(id.x));
    let x0 = id.x * 4u;
    if (id.z >= params.face_count || x0 >= params.env_size || id.y >= params.env_size) {
        return;
    }
    let r = clamp(params.roughness, 0.0, 1.0);
    let a = det_barrier(r * r);
    let a2 = det_barrier(a * a);
    let count = max(params.sample_count, 1u);
    let edge = f32(params.env_size);
    let texel_solid_angle = det_div(4.0 * IBL_PI, det_barrier(6.0 * det_barrier(edge * edge)));
    let top_level = f32(params.max_mip_levels) - 1.0;

    var t0 = specular_texel(id.z, x0, id.y);
    var t1 = specular_texel(id.z, x0 + 1u, id.y);
    var t2 = specular_texel(id.z, x0 + 2u, id.y);
    var t3 = specular_texel(id.z, x0 + 3u, id.y);
    // A smooth level's lobe is the mirror direction alone: its half vectors
    // are n to within the pinned square root's last place, so one sample
    // along n is the integral. The level each sample reads still follows
    // from the level's sample count.
    let mirror = a == 0.0;
    let samples = select(count, 1u, mirror);
    for (var i = 0u; i < samples; i = i + 1u) {
        var local = vec3<f32>(0.0, 0.0, 1.0);
        if (!mirror) {
            local = ggx_half_vector(hammersley(i, count), a);
        }
        specular_accumulate(&t0, local, a2, count, texel_solid_angle, top_level);
        specular_accumulate(&t1, local, a2, count, texel_solid_angle, top_level);
        specular_accumulate(&t2, local, a2, count, texel_solid_angle, top_level);
        specular_accumulate(&t3, local, a2, count, texel_solid_angle, top_level);
    }
    specular_store(id.z, x0, id.y, t0);
    specular_store(id.z, x0 + 1u, id.y, t1);
    specular_store(id.z, x0 + 2u, id.y, t2);
    specular_store(id.z, x0 + 3u, id.y, t3);
}
