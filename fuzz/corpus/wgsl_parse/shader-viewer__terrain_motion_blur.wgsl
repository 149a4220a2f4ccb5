// src/shaders/viewer/terrain_motion_blur.wgsl
//
// The motion-blur resolve, assembled after the full-screen triangle: the
// accumulation texture holds the sum of the sub-frames rendered along the
// shutter interval, and each pixel is that sum divided by their number
// (at least 1, so an empty accumulation stays black).

struct MotionBlurParams {
    screen_dims: vec4<f32>,   // width, height, 1 / width, 1 / height
    sample_count: vec4<f32>,  // sub-frames summed, 0, 0, 0
}

@group(0) @binding(0) var accumulation: texture_2d<f32>;
@group(0) @binding(1) var accumulation_sampler: sampler;
@group(0) @binding(2) var<uniform> params: MotionBlurParams;

@fragment
fn fs_resolve(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let sum = textureSampleLevel(accumulation, accumulation_sampler, in.uv, 0.0).rgb;
    return vec4<f32>(sum / max(params.sample_count.x, 1.0), 1.0);
}
