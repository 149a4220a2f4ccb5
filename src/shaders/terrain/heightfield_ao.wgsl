// heightfield_ao.wgsl
// Horizon-based ambient occlusion of the height field: from each output
// texel, rays march in `directions` azimuths for `steps` steps up to
// `max_distance` world units, and the highest horizon angle found in each
// direction occludes the sky hemisphere. 1 is fully open sky. While heights
// stream, the marched field is the streamed one (bindings 4 to 6).
// Assembled after the determinism include, the page table's hash and
// lookup, and the height field's march helpers and nearest-height lookup
// (outdoor_lighting/).

struct HeightAoParams {
    directions: u32,
    steps: u32,
    max_distance: f32,
    strength: f32,
    spacing: vec2<f32>,
    height_scale: f32,
    height_min: f32,
    output_size: vec2<u32>,
    height_size: vec2<u32>,
}

@group(0) @binding(0) var<uniform> ao: HeightAoParams;
@group(0) @binding(1) var ao_heights: texture_2d<f32>;
@group(0) @binding(2) var ao_height_sampler: sampler;
@group(0) @binding(3) var ao_out: texture_storage_2d<r32float, write>;
@group(0) @binding(4) var<storage, read> height_page_table: HeightPageTable;
@group(0) @binding(5) var height_atlas: texture_2d<f32>;
@group(0) @binding(6) var height_coverage: texture_2d<f32>;

fn ao_height(uv: vec2<f32>) -> f32 {
    return heightfield_nearest_height(ao_heights, uv, ao.height_min, ao.height_scale);
}

fn ao_inside(uv: vec2<f32>) -> bool {
    return all(uv >= vec2<f32>(0.0)) && all(uv <= vec2<f32>(1.0));
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    if (id.x >= ao.output_size.x || id.y >= ao.output_size.y) {
        return;
    }
    let uv = heightfield_texel_uv(id.xy, vec2<f32>(max(ao.output_size, vec2<u32>(1u))));
    let h0 = ao_height(uv);
    let extent = vec2<f32>(max(ao.height_size, vec2<u32>(1u))) * max(ao.spacing, vec2<f32>(1e-6));
    let directions = max(ao.directions, 1u);
    let steps = max(ao.steps, 1u);
    // One step in uv for both axes, so a direction keeps its angle on a
    // field that is not square.
    let step_uv = ao.max_distance / max(extent.x, extent.y) / f32(steps);
    var occlusion = 0.0;
    for (var d = 0u; d < directions; d = d + 1u) {
        let dir = heightfield_azimuth(6.28318530718 * f32(d) / f32(directions));
        var best = -999.0;
        var found = false;
        for (var s = 1u; s <= steps; s = s + 1u) {
            let sample_uv = uv + dir * (step_uv * f32(s));
            // Past the edge there is no terrain to hide the sky.
            if (!ao_inside(sample_uv)) {
                break;
            }
            let distance = length((sample_uv - uv) * extent);
            if (distance > 0.001) {
                best = max(best, (ao_height(sample_uv) - h0) / distance);
                found = true;
            }
        }
        // The horizon's elevation as a share of the quarter turn: the
        // occluded share of this azimuth; a horizon below the texel hides
        // nothing.
        if (found) {
            occlusion = occlusion + clamp(atan(best) / 1.57079632679, 0.0, 1.0);
        }
    }
    let visibility = 1.0 - occlusion / f32(directions);
    let stored = clamp(mix(1.0, visibility, ao.strength), 0.0, 1.0);
    textureStore(ao_out, vec2<i32>(id.xy), vec4<f32>(stored, 0.0, 0.0, 1.0));
}
