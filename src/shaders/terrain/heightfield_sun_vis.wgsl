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

fn sv_inside(uv: vec2<f32>) -> bool {
    return all(uv >= vec2<f32>(0.0)) && all(uv <= vec2<f32>(1.0));
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    if (id.x >= sv.output_size.x || id.y >= sv.output_size.y) {
        return;
    }
    let uv = heightfield_texel_uv(id.xy, vec2<f32>(max(sv.output_size, vec2<u32>(1u))));
    // The sun direction is a unit vector towards the sun, z up, x and y
    // along the field's u and v.
    let level = length(sv.sun_direction.xy);
    if (level < 0.001) {
        textureStore(sv_out, vec2<i32>(id.xy), vec4<f32>(1.0, 0.0, 0.0, 1.0));
        return;
    }
    let march = sv.sun_direction.xy / level;
    let rise = sv.sun_direction.z / level;
    let extent = vec2<f32>(max(sv.height_size, vec2<u32>(1u))) * max(sv.spacing, vec2<f32>(1e-6));
    let step_uv = sv.max_distance / max(extent.x, extent.y) / f32(max(sv.steps, 1u));
    let h0 = sv_height(uv);
    let samples = max(sv.samples, 1u);
    let steps = max(sv.steps, 1u);
    var lit = 0.0;
    for (var k = 0u; k < samples; k = k + 1u) {
        // Rays fanned about the sun's azimuth give the penumbra.
        let j = (f32(k) - f32(samples - 1u) * 0.5) * 0.1;
        let dir = normalize(march + vec2<f32>(j, -j));
        var occluded = 0.0;
        for (var t = 1u; t <= steps; t = t + 1u) {
            let sample_uv = uv + dir * (step_uv * f32(t));
            if (!sv_inside(sample_uv)) {
                break;
            }
            let distance = length((sample_uv - uv) * extent);
            let above = sv_height(sample_uv) - (h0 + sv.bias + distance * rise);
            if (above > 0.0) {
                if (sv.softness > 0.0) {
                    occluded = max(occluded, smoothstep(0.0, sv.softness, above));
                } else {
                    occluded = 1.0;
                    break;
                }
            }
        }
        lit = lit + (1.0 - occluded);
    }
    textureStore(sv_out, vec2<i32>(id.xy), vec4<f32>(lit / f32(samples), 0.0, 0.0, 1.0));
}
