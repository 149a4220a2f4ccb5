// src/shaders/shadow_blur.wgsl
//
// One direction of the separable Gaussian blur of a moment atlas, one
// invocation per texel and layer. Samples outside the layer are skipped and
// the weights renormalised, so a constant atlas stays constant. For EVSM the
// weights fall off with the depth difference to the centre (bilateral), so
// that moments do not bleed across depth edges. Needs the determinism
// helpers in front of it.

struct BlurParams {
    direction: vec2<f32>,
    kernel_radius: u32,
    cascade_count: u32,
    texture_size: u32,
    technique: u32,
    evsm_positive_exp: f32,
    evsm_depth_sigma: f32,
    _padding: vec4<u32>,
}

@group(0) @binding(0) var source_moments: texture_2d_array<f32>;
@group(0) @binding(1) var target_moments: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(2) var<uniform> blur: BlurParams;

fn blur_weight(offset: u32) -> f32 {
    if (blur.kernel_radius <= 2u) {
        switch offset {
            case 0u: { return 0.375; }
            case 1u: { return 0.25; }
            case 2u: { return 0.0625; }
            default: { return 0.0; }
        }
    }
    switch offset {
        case 0u: { return 0.227027; }
        case 1u: { return 0.1945946; }
        case 2u: { return 0.1216216; }
        case 3u: { return 0.054054; }
        case 4u: { return 0.016216; }
        default: { return 0.0; }
    }
}

// The depth behind an EVSM texel: the inverse of the positive warp stored in
// its first channel.
fn warped_depth(moments: vec4<f32>, exponent: f32) -> f32 {
    let smallest = det_exp(-exponent);
    let logarithm = det_barrier(det_log2(max(moments.x, smallest)) * 0.69314718);
    return det_barrier(1.0 + det_div(logarithm, exponent));
}

fn bilateral_factor(neighbour: vec4<f32>, centre_depth: f32) -> f32 {
    if (blur.technique != 4u || !(blur.evsm_positive_exp > 0.0)) {
        return 1.0;
    }
    let delta = det_div(det_barrier(warped_depth(neighbour, blur.evsm_positive_exp) - centre_depth), blur.evsm_depth_sigma);
    return det_exp(det_barrier(det_barrier(-0.5 * delta) * delta));
}

@compute @workgroup_size(8, 8, 1)
fn cs_blur(@builtin(global_invocation_id) id: vec3<u32>) {
    det_seed(blur.evsm_depth_sigma);
    let size = blur.texture_size;
    if (id.x >= size || id.y >= size || id.z >= blur.cascade_count) {
        return;
    }
    let layer = i32(id.z);
    let centre_position = vec2<i32>(id.xy);
    let centre = textureLoad(source_moments, centre_position, layer, 0);
    var centre_depth = 0.0;
    if (blur.technique == 4u && blur.evsm_positive_exp > 0.0) {
        centre_depth = warped_depth(centre, blur.evsm_positive_exp);
    }
    let w0 = blur_weight(0u);
    var sum = det_barrier4(centre * w0);
    var total = w0;
    let limit = i32(size);
    for (var k = 1u; k <= blur.kernel_radius; k = k + 1u) {
        let offset = vec2<i32>(trunc(det_barrier2(f32(k) * blur.direction)));
        for (var side = 0; side < 2; side = side + 1) {
            let position = select(centre_position - offset, centre_position + offset, side == 0);
            if (all(position >= vec2<i32>(0)) && all(position < vec2<i32>(limit))) {
                let neighbour = textureLoad(source_moments, position, layer, 0);
                let weight = det_barrier(blur_weight(k) * bilateral_factor(neighbour, centre_depth));
                sum = det_barrier4(sum + det_barrier4(neighbour * weight));
                total = det_barrier(total + weight);
            }
        }
    }
    var result = sum;
    if (total > 0.0) {
        result = det_barrier4(sum * det_rcp(total));
    }
    textureStore(target_moments, centre_position, layer, result);
}
