// Horizon-search ambient occlusion: along a few screen directions the
// highest horizon above the surface bounds how much of the cosine-weighted
// sky the pixel sees.
#include "ao_common.wgsl"

const PI: f32 = 3.14159265359;
const STEPS: u32 = 4u;

@compute @workgroup_size(8, 8, 1)
fn cs_gtao(@builtin(global_invocation_id) gid: vec3<u32>) {
    let px = begin_ao_pixel(gid);
    if (!px.shade) {
        return;
    }
    let size = px.size;
    let pixel = px.pixel;
    let d = px.depth;
    let uv = px.uv;
    let p = px.position;
    let n = px.normal;
    let f = settings.frame_index;
    let rotation = pixel_noise(gid.xy + vec2<u32>(f * 747796405u, f * 2891336453u)) * TAU;
    let directions = max(settings.num_samples / 4u, 2u);
    let screen_radius = settings.radius * settings.proj_scale / max(d, 0.0001);
    var visibility = 0.0;
    for (var k = 0u; k < directions; k = k + 1u) {
        let angle = f32(k) / f32(directions) * PI + rotation;
        let direction = vec2<f32>(cos(angle), sin(angle));
        var horizon_cos = -1.0;
        for (var s = 1u; s <= STEPS; s = s + 1u) {
            let sample_uv = uv + direction * (screen_radius * f32(s) / f32(STEPS)) * settings.inv_resolution;
            if (!on_screen(sample_uv)) {
                continue;
            }
            let h = surface_at_uv(sample_uv, size).position - p;
            let len = length(h);
            let attenuation = 1.0 - clamp(len / settings.radius, 0.0, 1.0);
            horizon_cos = max(horizon_cos, dot(h / max(len, 0.0001), n) * attenuation);
        }
        // Angle between the normal and the horizon: pi/2 or more is an open
        // half-slice. The cosine-weighted visible part of a half-slice whose
        // horizon sits at angle h from the normal is sin(h), so an open
        // surface sees everything and a higher horizon less.
        let horizon_angle = acos(clamp(horizon_cos, -1.0, 1.0));
        visibility = visibility + sin(min(horizon_angle, PI * 0.5));
    }
    let ao = finish_ao(1.0 - visibility / f32(directions));
    textureStore(ao_out, pixel, vec4<f32>(ao, 0.0, 0.0, 0.0));
}
