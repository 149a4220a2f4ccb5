// Sun visibility (terrain self-shadowing) of the viewer terrain's
// heightmap, one invocation per texel of the map, after
// terrain_heightfield_common.wgsl. params0: samples, steps, max_distance
// (world units), softness. A few marches towards the sun, fanned slightly
// apart, compare the terrain with the ray that leaves the texel at the
// sun's slope. 1 is fully lit, 0 fully shadowed. A march stops at the
// terrain's edge.

@group(0) @binding(3) var sun_out: texture_storage_2d<r32float, write>;

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let out_size = vec2<u32>(u.params2.xy);
    if (id.x >= out_size.x || id.y >= out_size.y) {
        return;
    }
    let texel = vec2<i32>(id.xy);
    let uv = texel_uv(id.xy);
    let horizontal = u.params3.xz;
    let horizontal_length = length(horizontal);
    // A sun straight overhead casts no terrain shadow.
    if (horizontal_length < 0.001) {
        textureStore(sun_out, texel, vec4<f32>(1.0, 0.0, 0.0, 1.0));
        return;
    }
    let march = horizontal / horizontal_length;
    let slope = u.params3.y / horizontal_length;
    let centre = scene_height(uv);
    let extent = world_extent();
    let samples = u32(u.params0.x);
    let steps = u32(u.params0.y);
    let step = march_step(extent);
    let softness = u.params0.w;
    let bias = u.params3.w;

    var sum = 0.0;
    for (var s = 0u; s < samples; s = s + 1u) {
        let offset = (f32(s) - (f32(samples) - 1.0) * 0.5) * 0.1;
        let direction = normalize(march + vec2<f32>(offset, -offset));
        var visibility = 1.0;
        var occlusion = 0.0;
        for (var t = 1u; t <= steps; t = t + 1u) {
            let p = uv + direction * step * f32(t);
            if (outside_terrain(p)) {
                break;
            }
            let distance = length((p - uv) * extent);
            let expected = centre + bias + distance * slope;
            let diff = scene_height(p) - expected;
            if (diff > 0.0) {
                if (softness > 0.0) {
                    occlusion = max(occlusion, smoothstep(0.0, softness, diff));
                } else {
                    visibility = 0.0;
                    break;
                }
            }
        }
        if (softness > 0.0) {
            visibility = 1.0 - occlusion;
        }
        sum = sum + visibility;
    }
    textureStore(sun_out, texel, vec4<f32>(sum / f32(samples), 0.0, 0.0, 1.0));
}
