// The up axis of a Z-up world for the analytic sky (analytic_sky.wgsl):
// how high a direction points, and the nudge that keeps the sun off the
// zero vector.

fn sky_up(v: vec3<f32>) -> f32 {
    return v.z;
}

const SKY_UP_NUDGE: vec3<f32> = vec3<f32>(0.0, 0.0, 1e-6);
