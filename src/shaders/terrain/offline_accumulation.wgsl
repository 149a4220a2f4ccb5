// src/shaders/terrain/offline_accumulation.wgsl
// Kernels of offline (progressive) terrain rendering: accumulate a beauty
// sample into a running sum, resolve the sum into an HDR image, tone-map it
// for display, measure the image's log-average luminance, and move depth
// between a depth attachment and a plain float image. Each kernel has its
// own three bindings in group 0, so one module serves all six pipelines.

struct OfflineParams {
    size: vec2<u32>,      // width, height
    sample_count: u32,    // samples in the running sum (resolve), or this sample's index
    flags: u32,           // accumulate: 1 = first sample (overwrite)
    exposure: f32,
    white_point: f32,
    luminance_scale: f32, // fixed-point scale of the luminance sum
    _pad: f32,
}

// accumulate
@group(0) @binding(0) var<uniform> acc_params: OfflineParams;
@group(0) @binding(1) var acc_sample: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> acc_sum: array<vec4<f32>>;
// resolve
@group(0) @binding(3) var<uniform> res_params: OfflineParams;
@group(0) @binding(4) var<storage, read> res_sum: array<vec4<f32>>;
@group(0) @binding(5) var res_out: texture_storage_2d<rgba16float, write>;
// tonemap
@group(0) @binding(6) var<uniform> tm_params: OfflineParams;
@group(0) @binding(7) var tm_source: texture_2d<f32>;
@group(0) @binding(8) var tm_out: texture_storage_2d<rgba8unorm, write>;
// luminance
@group(0) @binding(9) var<uniform> lum_params: OfflineParams;
@group(0) @binding(10) var lum_source: texture_2d<f32>;
@group(0) @binding(11) var<storage, read_write> lum_sum: array<atomic<u32>, 2>;
// depth extract
@group(0) @binding(12) var<uniform> dx_params: OfflineParams;
@group(0) @binding(13) var dx_depth: texture_depth_2d;
@group(0) @binding(14) var<storage, read_write> dx_values: array<f32>;
// depth expand
@group(0) @binding(15) var<uniform> de_params: OfflineParams;
@group(0) @binding(16) var<storage, read> de_values: array<f32>;
@group(0) @binding(17) var de_out: texture_storage_2d<r32float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_accumulate(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= acc_params.size.x || id.y >= acc_params.size.y) {
        return;
    }
    let index = id.y * acc_params.size.x + id.x;
    let sample_value = textureLoad(acc_sample, vec2<i32>(id.xy), 0);
    if ((acc_params.flags & 1u) != 0u) {
        acc_sum[index] = sample_value;
    } else {
        acc_sum[index] = acc_sum[index] + sample_value;
    }
}

@compute @workgroup_size(8, 8, 1)
fn cs_resolve(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= res_params.size.x || id.y >= res_params.size.y) {
        return;
    }
    let index = id.y * res_params.size.x + id.x;
    let mean = res_sum[index] / f32(max(res_params.sample_count, 1u));
    textureStore(res_out, vec2<i32>(id.xy), min(mean, vec4<f32>(65504.0)));
}

@compute @workgroup_size(8, 8, 1)
fn cs_tonemap(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= tm_params.size.x || id.y >= tm_params.size.y) {
        return;
    }
    let hdr = textureLoad(tm_source, vec2<i32>(id.xy), 0);
    let c = hdr.rgb * max(tm_params.exposure, 0.0);
    let w2 = max(tm_params.white_point * tm_params.white_point, 1e-6);
    let mapped = c * (vec3<f32>(1.0) + c / w2) / (vec3<f32>(1.0) + c);
    let encoded = pow(clamp(mapped, vec3<f32>(0.0), vec3<f32>(1.0)), vec3<f32>(1.0 / 2.2));
    textureStore(tm_out, vec2<i32>(id.xy), vec4<f32>(encoded, clamp(hdr.a, 0.0, 1.0)));
}

@compute @workgroup_size(8, 8, 1)
fn cs_luminance(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= lum_params.size.x || id.y >= lum_params.size.y) {
        return;
    }
    let c = textureLoad(lum_source, vec2<i32>(id.xy), 0).rgb;
    let luminance = dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
    // log2 luminance shifted to be positive, in fixed point.
    let value = clamp(log2(max(luminance, 1e-6)) + 20.0, 0.0, 40.0);
    atomicAdd(&lum_sum[0], u32(value * max(lum_params.luminance_scale, 1.0)));
    atomicAdd(&lum_sum[1], 1u);
}

@compute @workgroup_size(8, 8, 1)
fn cs_depth_extract(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= dx_params.size.x || id.y >= dx_params.size.y) {
        return;
    }
    dx_values[id.y * dx_params.size.x + id.x] = textureLoad(dx_depth, vec2<i32>(id.xy), 0);
}

@compute @workgroup_size(8, 8, 1)
fn cs_depth_expand(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= de_params.size.x || id.y >= de_params.size.y) {
        return;
    }
    let value = de_values[id.y * de_params.size.x + id.x];
    textureStore(de_out, vec2<i32>(id.xy), vec4<f32>(value, 0.0, 0.0, 1.0));
}
