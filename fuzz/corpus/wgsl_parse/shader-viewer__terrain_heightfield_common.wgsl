// What the viewer terrain's two heightfield kernels share: their uniform
// block, the heightmap bindings, the height lookup and the terrain's edge.
// Heights are texel loads: the R32Float heightmap needs no filtering.
// Assembled after the height field's march helpers
// (outdoor_lighting/heightfield_march.wgsl).

struct HeightfieldUniforms {
    // the kernel's counts and distances (see each kernel)
    params0: vec4<f32>,
    // spacing x, spacing z, height scale, height minimum
    params1: vec4<f32>,
    // output width, output height, heightmap width, heightmap height
    params2: vec4<f32>,
    // sun visibility: direction towards the sun (x, y, z), bias; AO: unused
    params3: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: HeightfieldUniforms;
@group(0) @binding(1) var heightmap: texture_2d<f32>;
@group(0) @binding(2) var nearest_sampler: sampler;

// The scene height of the heightmap texel under uv (clamped to the map).
fn scene_height(uv: vec2<f32>) -> f32 {
    let size = vec2<i32>(u.params2.zw);
    let texel = clamp(vec2<i32>(trunc(uv * u.params2.zw)), vec2<i32>(0), size - vec2<i32>(1));
    let h = textureLoad(heightmap, texel, 0).r;
    return heightfield_scene_height(h, u.params1.w, u.params1.z);
}

fn outside_terrain(p: vec2<f32>) -> bool {
    return p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0;
}

// The centre of an output texel in uv, the terrain's world extent and one
// march step in uv (max_distance over the longer side, in `steps` steps).
fn texel_uv(id: vec2<u32>) -> vec2<f32> {
    return heightfield_texel_uv(id, u.params2.xy);
}

fn world_extent() -> vec2<f32> {
    return u.params1.xy * u.params2.zw;
}

fn march_step(extent: vec2<f32>) -> f32 {
    return (u.params0.z / max(extent.x, extent.y)) / u.params0.y;
}
