// The PCSS blocker search of the terrain PBR shader where the backend has
// no texel loads from depth bindings (OpenGL ES): the same twelve taps
// counted with comparison samples. Their depths are unknown, so the
// blocker is taken at the receiver's depth and the filter keeps its
// smallest radius, which is the radius the loaded depths give whenever the
// receiver lies less than twice the blocker's depth away.

fn pcss_blockers(uv: vec2<f32>, layer: i32, depth: f32, search: f32) -> vec2<f32> {
    var count = 0.0;
    for (var i = 0u; i < 12u; i = i + 1u) {
        let p = uv + poisson_point(i) * search;
        if (inside_unit(p) && compare_at(p, layer, depth) < 0.5) {
            count = count + 1.0;
        }
    }
    return vec2<f32>(depth, count);
}
