// heightfield_sun_vis.wgsl
// Sun visibility over the height field: from each output texel a ray marches
// towards the sun; terrain rising above the ray shadows the texel. Several
// jittered rays, softened by `softness`, give a penumbra. 1 is fully lit.
// While heights stream, the marched field is the streamed one (bindings 4
// to 6). Assembled after the determinism include, the page table's hash
// and lookup, and the height field's march helpers and nearest-height
// lookup (outdoor_lighting/).

struct SunVisParams {
    samples: u32,
    steps: u32,
    max_distance: f32,
    softness: f32,
    spacing: vec2<f32>,
    height_scale: f32,
    height_min: f32,
    output_size: vec2<u32>,
    height_size: vec2<u32>,
    sun_direction: vec3<f32>,
    bias: f32,
}

@group(0) @binding(0) var<uniform> sv: SunVisParams;
@group(0) @binding(1) var sv_heights: texture_2d<f32>;
@group(0) @binding(2) var sv_height_sampler: sampler;
@group(0) @binding(3) var sv_out: texture_storage_2d<r32float, write>;
@group(0) @binding(4) var<storage, read> height_page_table: HeightPageTable;
@group(0) @binding(5) var height_atlas: texture_2d<f32>;
@group(0) @binding(6) var height_coverage: texture_2d<f32>;

fn sv_height(uv: vec2<f32>) -> f32 {
    return heightfield_nearest_height(sv_heights, uv, sv.height_min, sv.height_scale);
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    if (id.x >= sv.output_size.x || id.y >= sv.output_size.y) {
        return;
    }
    let uv = heightfield_texel_uv(id.xy, vec2<f32>(max(sv.output_size, vec2<u32>(1u))));
    let sun = normalize(sv.sun_direction + vec3<f32>(0.0, 0.0, 1e-6));
    if (sun.z <= 0.0) {
        textureStore(sv_out, vec2<i32>(id.xy), vec4<f32>(0.0, 0.0, 0.0, 1.0));
        return;
    }
    let extent = vec2<f32>(max(sv.height_size, vec2<u32>(1u))) * max(sv.spacing, vec2<f32>(1e-6));
    let h0 = sv_height(uv) + sv.bias;
    let samples = max(sv.samples, 1u);
    let steps = max(sv.steps, 1u);
    let horizontal = max(length(sun.xy), 1e-6);
    let flat_dir = sun.xy / horizontal;
    let side = vec2<f32>(-flat_dir.y, flat_dir.x);
    var lit = 0.0;
    for (var k = 0u; k < samples; k = k + 1u) {
        let jitter = (f32(k) + 0.5) / f32(samples) - 0.5;
        let dir = normalize(flat_dir + side * jitter * 0.1 * sv.softness);
        var visible = 1.0;
        for (var s = 1u; s <= steps; s = s + 1u) {
            let distance = sv.max_distance * f32(s) / f32(steps);
            let ray_height = h0 + distance * sun.z / horizontal;
            let terrain = sv_height(uv + dir * distance / extent);
            let clearance = (ray_height - terrain) / max(sv.softness * distance * 0.05, 1e-4);
            visible = min(visible, clamp(clearance + 0.5, 0.0, 1.0));
        }
        lit = lit + visible;
    }
    textureStore(sv_out, vec2<i32>(id.xy), vec4<f32>(lit / f32(samples), 0.0, 0.0, 1.0));
}
