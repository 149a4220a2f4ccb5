// The settings block of the reflection kernels and the per-pixel surface
// they start from.

struct SsrSettings {
    max_steps: u32,
    thickness: f32,
    max_distance: f32,
    intensity: f32,
    inv_resolution: vec2<f32>,
    _pad: vec2<f32>,
};

struct SsrCounters {
    rays: atomic<u32>,
    hits: atomic<u32>,
    total_steps: atomic<u32>,
    misses: atomic<u32>,
    miss_ibl_samples: atomic<u32>,
};

fn mirror_direction(position: vec3<f32>, n: vec3<f32>) -> vec3<f32> {
    let to_camera = normalize(-position);
    return normalize(reflect(-to_camera, n));
}
