// Horizon-based ambient occlusion of the viewer terrain's heightmap, one
// invocation per texel of the AO map, after terrain_heightfield_common.wgsl.
// params0: directions, steps, max_distance (world units), strength. Every
// direction marches from the texel centre in uv steps and keeps the highest
// horizon tangent; a march stops at the terrain's edge, so what lies
// beyond it never occludes.

@group(0) @binding(3) var ao_out: texture_storage_2d<r32float, write>;

const PI: f32 = 3.14159265359;

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let out_size = vec2<u32>(u.params2.xy);
    if (id.x >= out_size.x || id.y >= out_size.y) {
        return;
    }
    let uv = texel_uv(id.xy);
    let centre = scene_height(uv);
    let extent = world_extent();
    let directions = u32(u.params0.x);
    let steps = u32(u.params0.y);
    let step = march_step(extent);

    var total = 0.0;
    for (var d = 0u; d < directions; d = d + 1u) {
        let angle = f32(d) / f32(directions) * 2.0 * PI;
        let dir = heightfield_azimuth(angle);
        var highest = -999.0;
        var found = false;
        for (var s = 1u; s <= steps; s = s + 1u) {
            let p = uv + dir * step * f32(s);
            if (outside_terrain(p)) {
                break;
            }
            let distance = length((p - uv) * extent);
            if (distance > 0.001) {
                highest = max(highest, (scene_height(p) - centre) / distance);
                found = true;
            }
        }
        if (found) {
            total = total + clamp(atan(highest) / (PI / 2.0), 0.0, 1.0);
        }
    }
    let ao = 1.0 - total / f32(directions);
    textureStore(ao_out, vec2<i32>(id.xy), vec4<f32>(mix(1.0, ao, u.params0.w), 0.0, 0.0, 1.0));
}
