// Horizon-search ambient occlusion: along a few screen directions, on both
// sides of the pixel, the highest horizon above the surface within the
// radius bounds how much of the cosine-weighted sky the pixel sees.

const PI: f32 = 3.14159265359;
const STEPS: u32 = 4u;

// The cosine between the normal and the highest occluder met within the
// radius along one side of a slice; -1 when nothing stands there. An
// occluder counts with its full height up to the radius: the highest point
// of a wall that the radius reaches lies on the radius itself, so fading
// occluders out towards the radius would all but hide walls a little way
// off.
fn side_horizon_cos(px: AoPixel, direction: vec2<f32>, screen_radius: f32) -> f32 {
    var horizon_cos = -1.0;
    for (var s = 1u; s <= STEPS; s = s + 1u) {
        let sample_uv = px.uv + direction * (screen_radius * f32(s) / f32(STEPS)) * settings.inv_resolution;
        if (!on_screen(sample_uv)) {
            continue;
        }
        let h = surface_at_uv(sample_uv, px.size).position - px.position;
        let len = length(h);
        if (len > settings.radius) {
            continue;
        }
        horizon_cos = max(horizon_cos, dot(h / max(len, 0.0001), px.normal));
    }
    return horizon_cos;
}

@compute @workgroup_size(8, 8, 1)
fn cs_gtao(@builtin(global_invocation_id) gid: vec3<u32>) {
    let px = begin_ao_pixel(gid);
    if (!px.shade) {
        return;
    }
    let rotation = pixel_rotation(gid.xy, settings.frame_index);
    let directions = max(settings.num_samples / 4u, 2u);
    let screen_radius = settings.radius * settings.proj_scale / max(px.depth, 0.0001);
    var occlusion = 0.0;
    for (var k = 0u; k < directions; k = k + 1u) {
        let angle = f32(k) / f32(directions) * PI + rotation;
        let direction = vec2<f32>(cos(angle), sin(angle));
        // Each direction is a slice through the pixel and both of its halves
        // are searched: with one half only, an occluder on the other side is
        // found at some pixels and not at their neighbours.
        for (var side = 0u; side < 2u; side = side + 1u) {
            let horizon_cos = side_horizon_cos(px, select(direction, -direction, side == 1u), screen_radius);
            // Horizon at angle h from the normal: of the cosine-weighted sky
            // of that half-slice (half-slices spread evenly round the normal)
            // sin^2(h) stays visible and cos^2(h) is hidden. A horizon below
            // the tangent plane hides nothing.
            let hidden = max(horizon_cos, 0.0);
            occlusion = occlusion + hidden * hidden;
        }
    }
    let ao = finish_ao(occlusion / f32(2u * directions));
    textureStore(ao_out, px.pixel, vec4<f32>(ao, 0.0, 0.0, 0.0));
}
