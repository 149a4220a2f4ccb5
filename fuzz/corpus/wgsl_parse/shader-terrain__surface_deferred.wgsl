// src/shaders/terrain/surface_deferred.wgsl
// The terrain shaded once per pixel. Its triangles are a few pixels each,
// and a software rasteriser shades every small block a triangle touches as a
// whole, so forward shading pays for several times the pixels it shows. The
// first pass draws the terrain (the mesh grid or the clipmap) as the forward
// pass does (the same vertex stage, depth test and discards, and the same
// shading counts) but keeps only what the shading reads of each
// pixel's nearest fragment: its point, texture coordinate, view depth and
// screen gradients, all as 32-bit floats, so they are the forward fragment's
// values bit for bit. The second pass covers the image once and shades each
// pixel the terrain covers (its depth is nearer than the far plane) from
// those values. Appended to the terrain program.

struct SurfaceSamples {
    @location(0) world_depth: vec4<f32>,  // world point, view depth
    @location(1) uv_dx: vec4<f32>,        // texture coordinate, its x gradient
    @location(2) world_dx: vec4<f32>,     // world x gradient, the y gradient's u
    @location(3) world_dy: vec4<f32>,     // world y gradient, the y gradient's v
}

@fragment
fn fs_surface_write(vin: VertexOutput) -> SurfaceSamples {
    _ = det_seed(vin.clip.x);
    let g = gradients_of(vin);
    // The forward pass counts every fragment it rasterises as one it
    // shades; this pass rasterises the same fragments, so it counts them in
    // its place and the frame reports what shading it forward reports.
    if (TERRAIN_SHADING_COUNTERS) {
        atomicAdd(&frame_counters[0], 1u);
        atomicAdd(&frame_counters[3], 1u);
    }
    if (no_data(vin.uv) || clipped_by_water_plane(vin)) {
        discard;
    }
    return SurfaceSamples(vec4<f32>(vin.world, vin.view_depth), vec4<f32>(vin.uv, g.uv_dx),
                          vec4<f32>(g.world_dx, g.uv_dy.x), vec4<f32>(g.world_dy, g.uv_dy.y));
}

@group(7) @binding(0) var surface_world_depth: texture_2d<f32>;
@group(7) @binding(1) var surface_uv_dx: texture_2d<f32>;
@group(7) @binding(2) var surface_world_dx: texture_2d<f32>;
@group(7) @binding(3) var surface_world_dy: texture_2d<f32>;

// One triangle over the whole image on the far plane: with a "greater" depth
// test it reaches exactly the pixels the first pass drew.
@vertex
fn vs_surface_shade(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
    let corner = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    return vec4<f32>(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 1.0, 1.0);
}

@fragment
fn fs_surface_shade(@builtin(position) pixel: vec4<f32>) -> @location(0) vec4<f32> {
    _ = det_seed(pixel.x);
    let p = vec2<i32>(pixel.xy);
    let a = textureLoad(surface_world_depth, p, 0);
    let b = textureLoad(surface_uv_dx, p, 0);
    let c = textureLoad(surface_world_dx, p, 0);
    let d = textureLoad(surface_world_dy, p, 0);
    var vin: VertexOutput;
    vin.clip = pixel;
    vin.world = a.xyz;
    vin.uv = b.xy;
    vin.view_depth = a.w;
    vin.tile_lod = vec2<u32>(0u);
    vin.screen_mode = 0.0;
    vin.planet_up = vec3<f32>(0.0);
    return shade_terrain(vin, Gradients(c.xyz, d.xyz, b.zw, vec2<f32>(c.w, d.w))).color;
}
