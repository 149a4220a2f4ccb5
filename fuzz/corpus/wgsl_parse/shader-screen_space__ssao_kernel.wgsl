// Hemisphere-sampling ambient occlusion: points on a cosine-distributed
// hemisphere of the radius around the surface are projected to the screen,
// and a point counts as hidden where the surface seen there lies in front
// of it. The hidden share of the points is the share of the
// cosine-weighted sky that geometry within the radius covers.

// Successive samples turn by the golden angle, so that any run of them,
// and so each band of elevations, spreads over every azimuth. (Four turns
// over the samples would put sixteen samples on four azimuths only.)
const GOLDEN_ANGLE: f32 = 2.39996323;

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
    let rotation = pixel_rotation(gid.xy, settings.frame_index);
    let up = select(vec3<f32>(0.0, 0.0, 1.0), vec3<f32>(0.0, 1.0, 0.0), abs(n.y) < 0.99);
    let tangent = normalize(cross(up, n));
    let bitangent = cross(n, tangent);
    let count = settings.num_samples;
    let bias = settings.bias + 0.5 * (d / max(settings.proj_scale, 0.0001));
    // How far behind the seen surface a sample must lie to count fully: a
    // sample just grazing an occluder counts in part, so that turning the
    // pattern a little changes the result a little.
    let soft_edge = 0.1 * settings.radius;
    var occlusion = 0.0;
    for (var i = 0u; i < count; i = i + 1u) {
        let a = (f32(i) + 0.5) / f32(count);
        let angle = f32(i) * GOLDEN_ANGLE + rotation;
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
        let dist = length(surface.position - p);
        // A surface seen far beyond the radius is another object standing
        // behind this one, not an occluder of it.
        let range = smoothstep(0.0, 1.0, settings.radius / max(dist, 0.0001));
        // Compared with the sample point's own depth: compared with the
        // pixel's depth instead, every occluder lying behind the pixel (the
        // wall beyond a stretch of floor the camera looks across) would be
        // missed.
        let hidden = smoothstep(0.0, soft_edge, -q.z - bias - surface.depth);
        occlusion = occlusion + hidden * range;
    }
    let ao = finish_ao(occlusion / max(f32(count), 1.0));
    textureStore(ao_out, pixel, vec4<f32>(ao, 0.0, 0.0, 0.0));
}
