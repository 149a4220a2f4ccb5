// src/shaders/includes/tonemap_common.wgsl
// Tone-mapping operators from linear HDR radiance to display range, before
// the target's sRGB encoding. Assembled after the determinism include.

// c / (1 + c) per channel.
fn tonemap_reinhard(c: vec3<f32>) -> vec3<f32> {
    return det_div3(c, det_barrier3(vec3<f32>(1.0) + c));
}

// Reinhard with a white point: c (1 + c / w^2) / (1 + c).
fn tonemap_reinhard_extended(c: vec3<f32>, white: f32) -> vec3<f32> {
    let w2 = det_barrier(white * white);
    let num = det_barrier3(c * det_barrier3(vec3<f32>(1.0) + det_div3(c, vec3<f32>(w2))));
    return det_div3(num, det_barrier3(vec3<f32>(1.0) + c));
}

// Narkowicz's fit of the ACES filmic curve, clamped to [0, 1].
fn tonemap_aces(c: vec3<f32>) -> vec3<f32> {
    let num = det_barrier3(c * det_barrier3(det_barrier3(2.51 * c) + vec3<f32>(0.03)));
    let den = det_barrier3(det_barrier3(c * det_barrier3(det_barrier3(2.43 * c) + vec3<f32>(0.59))) + vec3<f32>(0.14));
    return clamp(det_div3(num, den), vec3<f32>(0.0), vec3<f32>(1.0));
}
