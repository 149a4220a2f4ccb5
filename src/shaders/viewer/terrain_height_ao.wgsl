// Horizon-based ambient occlusion of the viewer terrain's heightmap, one
// invocation per texel of the AO map. Every direction marches from the
// texel centre in uv steps and keeps the highest horizon tangent; a march
// stops at the terrain's edge, so what lies beyond it never occludes.
// Heights are texel loads: the R32Float heightmap needs no filtering.

struct HeightAoUniforms {
    // directions, steps, max_distance (world units), strength
    params0: vec4<f32>,
    // spacing x, spacing z, height scale, height minimum
    params1: vec4<f32>,
    // output width, output height, heightmap width, heightmap height
    params2: vec4<f32>,
    reserved: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: HeightAoUniforms;
@group(0) @binding(1) var heightmap: texture_2d<f32>;
@group(0) @binding(2) var nearest_sampler: sampler;
@group(0) @binding(3) var ao_out: texture_storage_2d<r32float, write>;

const PI: f32 = 3.14159265359;

fn scene_height(uv: vec2<f32>) -> f32 {
    let size = vec2<i32>(u.params2.zw);
    let texel = clamp(vec2<i32>(trunc(uv * u.params2.zw)), vec2<i32>(0), size - vec2<i32>(1));
    let h = textureLoad(heightmap, texel, 0).r;
    return (h - u.params1.w) * u.params1.z;
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let out_size = vec2<u32>(u.params2.xy);
    if (id.x >= out_size.x || id.y >= out_size.y) {
        return;
    }
    let uv = (vec2<f32>(id.xy) + vec2<f32>(0.5)) / u.params2.xy;
    let centre = scene_height(uv);
    let extent = u.params1.xy * u.params2.zw;
    let directions = u32(u.params0.x);
    let steps = u32(u.params0.y);
    let step = (u.params0.z / max(extent.x, extent.y)) / u.params0.y;

    var total = 0.0;
    for (var d = 0u; d < directions; d = d + 1u) {
        let angle = f32(d) / f32(directions) * 2.0 * PI;
        let dir = vec2<f32>(cos(angle), sin(angle));
        var highest = -999.0;
        var found = false;
        for (var s = 1u; s <= steps; s = s + 1u) {
            let p = uv + dir * step * f32(s);
            if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) {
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
