// Hemisphere-sampling ambient occlusion: points around the surface are
// projected to the screen and count as occluded where the depth there
// lies in front of the pixel.
#include "ao_common.wgsl"

@compute @workgroup_size(8, 8, 1)
fn cs_ssao(@builtin(global_invocation_id) gid: vec3<u32>) {
    let px = begin_ao_pixel(gid);
    if (!px.shade) {
        return;
    }
    let size = px.size;
    let pixel = px.pixel;
    let d = px.depth;
    let p = px.position;
    let n = px.normal;
    let f = settings.frame_index;
    let rotation = pixel_noise(gid.xy + vec2<u32>(f, f * 1664525u)) * TAU;
    let up = select(vec3<f32>(0.0, 0.0, 1.0), vec3<f32>(0.0, 1.0, 0.0), abs(n.y) < 0.99);
    let tangent = normalize(cross(up, n));
    let bitangent = cross(n, tangent);
    let count = settings.num_samples;
    let bias = settings.bias + 0.5 * (d / max(settings.proj_scale, 0.0001));
    var occlusion = 0.0;
    for (var i = 0u; i < count; i = i + 1u) {
        let a = (f32(i) + 0.5) / f32(count);
        let angle = a * 4.0 * TAU + rotation;
        let local = vec3<f32>(cos(angle) * sqrt(a), sin(angle) * sqrt(a), sqrt(1.0 - a));
        let direction = tangent * local.x + bitangent * local.y + n * local.z;
        let q = p + direction * settings.radius;
        let clip = camera.proj_matrix * vec4<f32>(q, 1.0);
        let ndc = clip.xy / clip.w;
        let sample_uv = vec2<f32>(ndc.x * 0.5 + 0.5, 1.0 - (ndc.y * 0.5 + 0.5));
        if (!on_screen(sample_uv)) {
            continue;
        }
        let surface = surface_at_uv(sample_uv, size);
        let delta = surface.position - p;
        let dist = length(delta);
        let range = smoothstep(0.0, 1.0, settings.radius / max(dist, 0.0001));
        let falloff = exp(-2.0 * dist) * smoothstep(bias, settings.radius, dist);
        let contribution = max(0.0, dot(n, delta / max(dist, 0.0001)) - bias) * falloff;
        if (surface.depth < d - bias) {
            occlusion = occlusion + contribution * range;
        }
    }
    let ao = finish_ao(occlusion / max(f32(count), 1.0));
    textureStore(ao_out, pixel, vec4<f32>(ao, 0.0, 0.0, 0.0));
}
