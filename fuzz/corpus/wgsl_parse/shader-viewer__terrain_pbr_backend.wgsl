// The terrain PBR shader's parts that differ by backend, in full.
//
// The PCSS blocker search: the mean stored depth of the first twelve disk
// taps within the search radius that lie in the map and are nearer the
// light than the receiver, and how many there were.

fn pcss_blockers(uv: vec2<f32>, layer: i32, depth: f32, search: f32) -> vec2<f32> {
    let size = vec2<i32>(textureDimensions(shadow_maps));
    var count = 0.0;
    var sum = 0.0;
    for (var i = 0u; i < 12u; i = i + 1u) {
        let p = uv + poisson_point(i) * search;
        if (inside_unit_square(p)) {
            let texel = clamp(vec2<i32>(p * vec2<f32>(size)), vec2<i32>(0, 0), size - vec2<i32>(1, 1));
            let stored = textureLoad(shadow_maps, texel, layer, 0);
            if (stored < depth) {
                sum = sum + stored;
                count = count + 1.0;
            }
        }
    }
    return vec2<f32>(select(0.0, sum / count, count > 0.0), count);
}

// The four-moment filter: the moment library's reconstruction.
fn msm_shadow(moments: vec4<f32>, receiver: f32, moment_bias: f32) -> f32 {
    return msm_visibility_from_moments(moments, receiver, moment_bias);
}
