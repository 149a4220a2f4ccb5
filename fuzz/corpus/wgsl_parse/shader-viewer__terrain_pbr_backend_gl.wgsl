// The terrain PBR shader's parts that differ by backend, for OpenGL ES.
//
// The PCSS blocker search, where there are no texel loads from depth
// bindings: the same twelve taps counted with comparison samples. Their
// depths are unknown, so the blocker is taken at the receiver's depth and
// the filter keeps its smallest radius, which is the radius the loaded
// depths give whenever the receiver lies less than twice the blocker's
// depth away.

fn pcss_blockers(uv: vec2<f32>, layer: i32, depth: f32, search: f32) -> vec2<f32> {
    var count = 0.0;
    for (var i = 0u; i < 12u; i = i + 1u) {
        let p = uv + poisson_point(i) * search;
        if (inside_unit_square(p) && compare_at(p, layer, depth) < 0.5) {
            count = count + 1.0;
        }
    }
    return vec2<f32>(depth, count);
}

// The four-moment filter as the Chebyshev bound on its first two moments,
// the bound the moment library itself falls back to: llvmpipe's OpenGL
// compiler spends minutes on the full four-moment reconstruction.
fn msm_shadow(moments: vec4<f32>, receiver: f32, moment_bias: f32) -> f32 {
    let r = clamp(receiver, 0.0, 1.0);
    let m = clamp(moments, vec4<f32>(0.0), vec4<f32>(1.0));
    if (r <= m.x) {
        return 1.0;
    }
    let variance = max(det_barrier(m.y - det_barrier(m.x * m.x)), max(moment_bias, 0.000001));
    return clamp(chebyshev_upper_bound_visibility(m.x, variance, r), 0.0, 1.0);
}
