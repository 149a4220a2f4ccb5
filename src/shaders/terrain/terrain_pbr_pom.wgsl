// src/shaders/terrain/terrain_pbr_pom.wgsl
// The terrain program: displaces a procedural grid (or the clipmap mesh)
// by the height field after its height curve, and shades it physically:
// normals from the height field, parallax occlusion mapping, triplanar
// material layers chosen by height and slope, the procedural snow, rock and
// wetness layers, the colour map and its albedo modes, a raster draped
// over the terrain's UV square, the material
// virtual texture, the light list with Lambert contrast, cascaded shadows
// (hard, PCF, PCSS, VSM, EVSM, MSM), height ambient occlusion and sun
// visibility, image-based lighting with irradiance and reflection probes,
// planar water reflection, height fog with aerial perspective, and the
// output transfer (exposure, tone mapping, display encoding).
//
// Assembled behind the determinism include, the atmosphere core, the fog
// block, the aerial-perspective table's axes, the moment-shadow helpers,
// the cascaded-shadow block, the light list (moved to group 1), the BRDF
// family, lighting, image-based lighting, the page table's hash and
// lookup, terrain noise, terrain probes, tone mapping and the clipmap
// vertex surface.
#include "../includes/determinism.wgsl"
#include "atmosphere_core.wgsl"
#include "fog_uniforms.wgsl"
#include "aerial_table.wgsl"
#include "../includes/shadow_moments.wgsl"
#include "../includes/csm_uniforms.wgsl"
#include "../lights.wgsl"
#include "../lighting.wgsl"
#include "../lighting_ibl.wgsl"
#include "../includes/height_page_hash.wgsl"
#include "../includes/height_pages.wgsl"
#include "terrain_noise.wgsl"
#include "terrain_probes.wgsl"
#include "../includes/tonemap_common.wgsl"
#include "clipmap_vertex.wgsl"

// ---- Group 0: the terrain itself ------------------------------------------

struct TerrainUniforms {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    sun_exposure: vec4<f32>,        // direction towards the sun, intensity
    spacing_h_exag: vec4<f32>,      // spacing x, spacing y, z scale, render scale (< 0: overview blend)
    camera_mode_params: vec4<f32>,  // 1 mesh / 2 clipmap / 0 screen, grid size, near, far
}

struct TerrainShadingUniforms {
    triplanar_params: vec4<f32>,  // scale, blend sharpness, normal strength, POM scale
    pom_steps: vec4<f32>,         // min steps, max steps, refine steps, flags (1 on, 2 occlusion, 4 shadow)
    layer_heights: vec4<f32>,
    layer_roughness: vec4<f32>,
    layer_metallic: vec4<f32>,
    layer_control: vec4<f32>,     // layer count, blend half width, LOD bias, LOD0 bias
    light_params: vec4<f32>,      // sun colour x intensity, exposure
    clamp0: vec4<f32>,            // height range, slope range
    clamp1: vec4<f32>,            // ambient range, shadow range
    clamp2: vec4<f32>,            // occlusion range, LOD level, anisotropy
    height_curve: vec4<f32>,      // mode, strength, power, Lambert contrast
}

struct OverlayUniforms {
    params0: vec4<f32>,  // domain min, inverse range, overlay strength, offset
    params1: vec4<f32>,  // blend mode, debug mode, albedo mode, colour-map strength
    params2: vec4<f32>,  // gamma, roughness multiplier, specular AA on, specular AA sigma scale
    params3: vec4<f32>,  // AO weight, AO fallback on, hue variation, globe frame value
    params4: vec4<f32>,  // detail on, detail scale, detail normal strength, detail albedo noise
    params5: vec4<f32>,  // detail fade start, fade end, sRGB output, HDR output
    params6: vec4<f32>,  // material slope bias, no-data height, no-data on, raster RGBA
    params7: vec4<f32>,  // detail strength
}

// HeightPageTable: includes/height_pages.wgsl, assembled in front.

@group(0) @binding(0) var<uniform> u_terrain: TerrainUniforms;
@group(0) @binding(1) var height_tex: texture_2d<f32>;
@group(0) @binding(2) var height_sampler: sampler;
@group(0) @binding(3) var material_albedo: texture_2d_array<f32>;
@group(0) @binding(4) var material_sampler: sampler;
@group(0) @binding(5) var<uniform> u_shading: TerrainShadingUniforms;
@group(0) @binding(6) var colormap_tex: texture_2d<f32>;
@group(0) @binding(7) var colormap_sampler: sampler;
@group(0) @binding(8) var<uniform> u_overlay: OverlayUniforms;
@group(0) @binding(9) var height_curve_lut: texture_2d<f32>;
@group(0) @binding(10) var height_curve_sampler: sampler;
@group(0) @binding(11) var water_mask_tex: texture_2d<f32>;
@group(0) @binding(12) var ao_debug_tex: texture_2d<f32>;
@group(0) @binding(13) var ao_debug_sampler: sampler;
@group(0) @binding(14) var detail_normal_tex: texture_2d<f32>;
@group(0) @binding(15) var detail_normal_sampler: sampler;
@group(0) @binding(16) var height_ao_tex: texture_2d<f32>;
@group(0) @binding(17) var height_ao_sampler: sampler;
@group(0) @binding(18) var sun_vis_tex: texture_2d<f32>;
@group(0) @binding(19) var sun_vis_sampler: sampler;
@group(0) @binding(20) var<storage, read> height_page_table: HeightPageTable;
@group(0) @binding(21) var height_atlas: texture_2d<f32>;
@group(0) @binding(22) var height_coverage: texture_2d<f32>;

// ---- Group 2: image-based lighting (maps declared by lighting_ibl) --------

struct TerrainIblUniforms {
    params: vec4<f32>,  // intensity, sine and cosine of the rotation about +Z, specular levels
}
@group(2) @binding(4) var<uniform> u_ibl: TerrainIblUniforms;

// ---- Group 3: cascaded shadows --------------------------------------------

// ShadowCascade and CsmUniforms: includes/csm_uniforms.wgsl, assembled in front.

@group(3) @binding(0) var<storage, read> csm: CsmUniforms;
@group(3) @binding(1) var shadow_maps: texture_depth_2d_array;
@group(3) @binding(2) var shadow_sampler: sampler_comparison;
@group(3) @binding(3) var moment_maps: texture_2d_array<f32>;
@group(3) @binding(4) var moment_sampler: sampler;

// ---- Group 4: atmosphere ----------------------------------------------------

// FogUniforms: terrain/fog_uniforms.wgsl, assembled in front.

@group(4) @binding(0) var<uniform> u_fog: FogUniforms;
@group(4) @binding(1) var sky_tex: texture_2d<f32>;
@group(4) @binding(2) var voduza_scattering: texture_3d<f32>;
// The frame's aerial-perspective table (terrain/aerial_table.wgsl).
@group(4) @binding(3) var aerial_table: texture_3d<f32>;
@group(4) @binding(4) var aerial_sampler: sampler;

// ---- Group 5: water reflection ---------------------------------------------

struct WaterReflectionUniforms {
    reflection_view_proj: mat4x4<f32>,
    water_plane: vec4<f32>,
    reflection_params: vec4<f32>,  // intensity, Fresnel power, wave strength, shore width
    camera_world_pos: vec4<f32>,
    enable_flags: vec4<f32>,       // main pass samples, inside reflection pass, resolution, 0
    optics: vec4<f32>,             // physical, surface height, colour supplied, roughness
    water_color: vec4<f32>,
}

@group(5) @binding(0) var<uniform> u_water: WaterReflectionUniforms;
@group(5) @binding(1) var water_reflection_tex: texture_2d<f32>;
@group(5) @binding(2) var water_reflection_sampler: sampler;

// ---- Group 6: material layers, probes, virtual texture, maps ---------------

struct MaterialLayerUniforms {
    snow_params0: vec4<f32>,   // altitude min, altitude blend, slope max, slope blend (radians)
    snow_params1: vec4<f32>,   // aspect influence, roughness, enabled, subsurface
    snow_color: vec4<f32>,
    snow_subsurface_tint: vec4<f32>,
    rock_params: vec4<f32>,    // slope min, slope blend, roughness, enabled
    rock_color: vec4<f32>,     // rgb, subsurface
    rock_subsurface_tint: vec4<f32>,
    wetness_params: vec4<f32>, // strength, slope influence, enabled, subsurface
    wetness_tint: vec4<f32>,
    variation_params0: vec4<f32>,  // macro scale, detail scale, octaves, enabled
    snow_variation: vec4<f32>,     // macro, detail amplitude
    rock_variation: vec4<f32>,
    wetness_variation: vec4<f32>,
    map_flags: vec4<f32>,          // normal, roughness, mask, drape
}

struct VtUniforms {
    params: vec4<f32>,          // enabled, layer count, page size, border
    atlas: vec4<f32>,           // atlas width, height, 1 / width, 1 / height
    virtual_size: vec4<f32>,    // virtual width, height, mip count, 0
    layer_scale: vec4<f32>,     // uv scale of layers 0 to 3
    page_table: vec4<f32>,      // mip-0 tiles across and down, packed table base width and height
    frame: vec4<f32>,           // provenance capture, feedback on, 0, 0
    families: vec4<f32>,        // normal on, mask on, normal atlas linear, mask atlas linear
    reserved1: vec4<f32>,
    reserved2: vec4<f32>,
    reserved3: vec4<f32>,
}

struct VtFallbackColors {
    colors: array<vec4<f32>, 16>,
}

// Group 6 keeps the atlas binding, which the bindless program makes a
// binding array. A group with a binding array may hold no uniform buffer,
// and no group is free to move the array to (the deferred shade and the
// visibility resolve bind all eight), so that program reads the group's
// blocks below as read-only storage: their layout is the same there.
// MATERIAL_BLOCKS_BEGIN
@group(6) @binding(0) var<uniform> u_layers: MaterialLayerUniforms;
@group(6) @binding(1) var<uniform> u_probe_grid: ProbeGridUniforms;
@group(6) @binding(2) var<storage, read> probe_data: array<GpuProbeData>;
@group(6) @binding(3) var<uniform> u_reflection_grid: ReflectionProbeGridUniforms;
@group(6) @binding(4) var reflection_probes: texture_2d_array<f32>;
@group(6) @binding(5) var reflection_probe_sampler: sampler;
@group(6) @binding(6) var<uniform> u_vt: VtUniforms;
@group(6) @binding(7) var<uniform> u_vt_fallback: VtFallbackColors;
// MATERIAL_BLOCKS_END
// VT_ATLAS_DECLARATION_BEGIN
@group(6) @binding(8) var vt_atlas: texture_2d_array<f32>;
// VT_ATLAS_DECLARATION_END
@group(6) @binding(9) var vt_atlas_sampler: sampler;
@group(6) @binding(10) var vt_page_table: texture_2d_array<f32>;
@group(6) @binding(11) var<storage, read_write> vt_feedback: array<atomic<u32>>;
@group(6) @binding(12) var material_normal_map: texture_2d<f32>;
@group(6) @binding(13) var material_roughness_map: texture_2d<f32>;
@group(6) @binding(14) var material_mask_map: texture_2d<f32>;
@group(6) @binding(15) var material_map_sampler: sampler;
@group(6) @binding(16) var<storage, read_write> frame_counters: array<atomic<u32>, 4>;
@group(6) @binding(17) var material_drape_tex: texture_2d<f32>;

// ---- Uniform values that steer the fragment code -----------------------------
//
// Mesa's software Vulkan driver (lavapipe, 22.3) specialises large programs
// on the uniform-buffer values that branches and loop counts depend on. While
// it collects them it walks each condition and files every uniform it meets
// in a table of four buffers, but with a row stride for thirty-two, so a
// condition that meets a value of the fifth or a later uniform buffer of a
// stage writes past that table and corrupts the driver's heap. Groups 0 to 6
// give the fragment stage thirteen uniform buffers, the first three in group
// 0; the blocks of groups 1 to 6 are therefore read only through the copies
// below. Every value passes through a select on the determinism include's
// opaque zero: the walk meets that zero before the uniform and stops without
// filing anything. The values are the same bit for bit. Every entry point
// seeds the zero (det_seed) before anything else, otherwise the compiler sees
// it as a constant.

fn steer4(v: vec4<f32>) -> vec4<f32> {
    return select(vec4<f32>(0.0), v, det_zu == 0u);
}

fn steer_u32(x: u32) -> u32 {
    return select(0u, x, det_zu == 0u);
}

fn steered_ibl() -> vec4<f32> {
    return steer4(u_ibl.params);
}

fn steered_fog() -> FogUniforms {
    let f = u_fog;
    return FogUniforms(steer4(f.params0), steer4(f.fog_inscatter), steer4(f.sky_params0), steer4(f.sky_params1),
                       steer4(f.voduza_sun_direction), steer4(f.voduza_planet_lut));
}

fn steered_water() -> WaterReflectionUniforms {
    let w = u_water;
    let m = w.reflection_view_proj;
    return WaterReflectionUniforms(mat4x4<f32>(steer4(m[0]), steer4(m[1]), steer4(m[2]), steer4(m[3])),
                                   steer4(w.water_plane), steer4(w.reflection_params), steer4(w.camera_world_pos),
                                   steer4(w.enable_flags), steer4(w.optics), steer4(w.water_color));
}

fn steered_layers() -> MaterialLayerUniforms {
    let l = u_layers;
    return MaterialLayerUniforms(steer4(l.snow_params0), steer4(l.snow_params1), steer4(l.snow_color),
                                 steer4(l.snow_subsurface_tint), steer4(l.rock_params), steer4(l.rock_color),
                                 steer4(l.rock_subsurface_tint), steer4(l.wetness_params), steer4(l.wetness_tint),
                                 steer4(l.variation_params0), steer4(l.snow_variation), steer4(l.rock_variation),
                                 steer4(l.wetness_variation), steer4(l.map_flags));
}

fn steered_vt() -> VtUniforms {
    let t = u_vt;
    return VtUniforms(steer4(t.params), steer4(t.atlas), steer4(t.virtual_size), steer4(t.layer_scale),
                      steer4(t.page_table), steer4(t.frame), steer4(t.families), steer4(t.reserved1),
                      steer4(t.reserved2), steer4(t.reserved3));
}

fn steered_probe_grid() -> ProbeGridUniforms {
    let g = u_probe_grid;
    return ProbeGridUniforms(steer4(g.grid_origin), steer4(g.grid_params), steer4(g.blend_params));
}

fn steered_reflection_grid() -> ReflectionProbeGridUniforms {
    let g = u_reflection_grid;
    return ReflectionProbeGridUniforms(steer4(g.grid_origin), steer4(g.grid_params), steer4(g.blend_params),
                                       steer4(g.scene_bounds_min), steer4(g.scene_bounds_max));
}

// The number of current lights (group 1), steered like the blocks above.
fn steered_light_count() -> u32 {
    return steer_u32(light_count());
}

// ---- Paths a pipeline leaves out ------------------------------------------------
//
// Each path below costs the device's compiler seconds when the program is
// built, and again when a first draw specialises it, whether or not a frame
// ever takes it. A pipeline whose frames never take a path sets its switch to
// false and the path is compiled out; the defaults keep every path, so a
// pipeline that sets nothing runs the whole program. A switch is only turned
// off where the values the frame binds already keep the path from running, so
// turning it off never changes a pixel.
override TERRAIN_SHADOWS: bool = true;          // cascaded shadows (the group 3 block has cascades)
override TERRAIN_ATMOSPHERE: bool = true;       // height fog and aerial perspective
override TERRAIN_PROBES: bool = true;           // irradiance and reflection probes
override TERRAIN_WATER: bool = true;            // the water mask's shading
override TERRAIN_PARALLAX: bool = true;         // parallax occlusion mapping
override TERRAIN_DEBUG_VIEWS: bool = true;      // the overlay's debug modes
override TERRAIN_HEIGHT_PAGES: bool = true;     // the streaming height page table
override TERRAIN_VIRTUAL_TEXTURE: bool = true;  // the material virtual texture
override TERRAIN_LAYER_TEXTURES: bool = true;   // the material layers' albedo images
override TERRAIN_SHADOW_PCF: bool = true;       // the fixed-radius shadow filter
override TERRAIN_SHADOW_MOMENTS: bool = true;   // the moment shadow techniques
override TERRAIN_SHADOW_BLEND: bool = true;     // blending a shadow cascade with the next
override TERRAIN_SHADING_COUNTERS: bool = true; // counting shaded fragments (frame_counters)
override TERRAIN_LOCAL_LIGHTS: bool = true;     // point, spot and area records in the light list
override TERRAIN_MATERIAL_MAPS: bool = true;    // the material's normal, roughness, mask and drape maps
override TERRAIN_HEIGHT_CURVE: bool = true;     // the height curve's bend (power, smoothstep, table)
override TERRAIN_DETAIL: bool = true;           // detail normals and their albedo noise
override TERRAIN_HEIGHT_FOG: bool = true;       // the fog density's height fog (aerial perspective aside)
override TERRAIN_NO_DATA: bool = true;          // discarding heights below the no-data height

const TERRAIN_PI: f32 = 3.14159265359;
const RIDEV_GLOBE_FRAME_FLAG_OFFSET: f32 = 10.0;
const VT_PAGE_ABSENT: u32 = 0xFFFFFFFFu;
const BACKGROUND_COLOR: vec3<f32> = vec3<f32>(0.1, 0.1, 0.15);

// ---- Heights -----------------------------------------------------------------

fn height_texel(tex: texture_2d<f32>, p: vec2<i32>) -> f32 {
    let size = vec2<i32>(textureDimensions(tex));
    return textureLoad(tex, clamp(p, vec2<i32>(0), size - vec2<i32>(1)), 0).r;
}

// Bilinear height at a texture coordinate, clamped to the texture: the same
// blend the CPU oracle makes (coordinate scaled by size - 1).
fn bilinear_height(tex: texture_2d<f32>, uv: vec2<f32>) -> f32 {
    let size = vec2<f32>(textureDimensions(tex));
    let p = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)) * max(size - vec2<f32>(1.0), vec2<f32>(0.0));
    let base = floor(p);
    let f = p - base;
    let i = vec2<i32>(base);
    let h00 = height_texel(tex, i);
    let h10 = height_texel(tex, i + vec2<i32>(1, 0));
    let h01 = height_texel(tex, i + vec2<i32>(0, 1));
    let h11 = height_texel(tex, i + vec2<i32>(1, 1));
    return det_mix(det_mix(h00, h10, f.x), det_mix(h01, h11, f.x), f.y);
}

// The raw height. With height paging on, the streamed field serves it
// (includes/height_pages.wgsl); a sample that no resident tile covers comes
// from the frame's own height texture.
fn raw_height(uv: vec2<f32>) -> f32 {
    if (TERRAIN_HEIGHT_PAGES && height_pages_enabled()) {
        let streamed = streamed_height(uv);
        if (streamed.served) {
            return streamed.height;
        }
    }
    // Planetary streaming: the regional overview covers its rectangle, and
    // past it the globe lies at height 0.
    var at = uv;
    if (TERRAIN_HEIGHT_PAGES && height_pages_globe()) {
        let place = regional_overview_place(uv);
        if (!place.inside) {
            return 0.0;
        }
        at = place.uv;
    }
    return bilinear_height(height_tex, at);
}

// The sample lattice of the height field the frame shows, in samples per
// side: the streamed tiles' while pages are published, else the frame's
// height texture. Normals and the clipmap's morph lattice step on it.
fn height_lattice() -> vec2<f32> {
    if (TERRAIN_HEIGHT_PAGES && height_pages_enabled()) {
        return height_pages_lattice();
    }
    return vec2<f32>(textureDimensions(height_tex));
}

fn curve_lut(t: f32) -> f32 {
    let x = clamp(t, 0.0, 1.0) * 255.0;
    let i0 = i32(floor(x));
    let i1 = min(i0 + 1, 255);
    let a = textureLoad(height_curve_lut, vec2<i32>(i0, 0), 0).r;
    let b = textureLoad(height_curve_lut, vec2<i32>(i1, 0), 0).r;
    return det_mix(a, b, x - f32(i0));
}

// A setting as a branch reads it: the value itself, through a texture query
// the driver cannot fold. lavapipe recompiles a program at every draw, and
// keeps every copy, when the uniform values its branches depend on, put in as
// constants, cut away half of it, as the camera mode or the height curve's
// mode would.
fn steering_setting(value: u32) -> u32 {
    return select(value, 0u, textureNumLevels(height_tex) == 0u);
}

// The height curve: normalise into the clamp range, bend (pow, smoothstep
// or the table), blend by the strength and map back into the range.
fn apply_height_curve(h: f32) -> f32 {
    let lo = u_shading.clamp0.x;
    let hi = u_shading.clamp0.y;
    let span = max(hi - lo, 1e-6);
    let t = clamp(det_div(h - lo, span), 0.0, 1.0);
    let mode = steering_setting(u32(u_shading.height_curve.x + 0.5));
    var curved = t;
    if (!TERRAIN_HEIGHT_CURVE) {
        // Mode 0: the range's own linear map.
    } else if (mode == 1u) {
        curved = det_pow(t, max(u_shading.height_curve.z, 0.01));
    } else if (mode == 2u) {
        curved = det_smoothstep(0.0, 1.0, t);
    } else if (mode == 3u) {
        curved = curve_lut(t);
    }
    let blended = det_mix(t, curved, clamp(u_shading.height_curve.y, 0.0, 1.0));
    return lo + det_barrier(blended * span);
}

fn curved_height(uv: vec2<f32>) -> f32 {
    return apply_height_curve(raw_height(uv));
}

// World z of a curved height: centred on the middle of the clamp range and
// scaled by z_scale.
fn height_to_z(h: f32) -> f32 {
    let mid = det_barrier(0.5 * (u_shading.clamp0.x + u_shading.clamp0.y));
    return det_barrier((h - mid) * u_terrain.spacing_h_exag.z);
}

fn terrain_world(uv: vec2<f32>) -> vec3<f32> {
    let xy = det_barrier2((uv - vec2<f32>(0.5)) * u_terrain.spacing_h_exag.xy);
    return vec3<f32>(xy, height_to_z(curved_height(uv)));
}

// The surface normal from central differences of the displaced height field.
fn height_normal(uv: vec2<f32>) -> vec3<f32> {
    let size = height_lattice();
    let du = det_div(1.0, max(size.x - 1.0, 1.0));
    let dv = det_div(1.0, max(size.y - 1.0, 1.0));
    // The four neighbours are read in one loop: on the streamed path a
    // height read is a long lookup, and a compiler that inlines every call
    // would compile it four times.
    var hl = 0.0;
    var hr = 0.0;
    var hd = 0.0;
    var hu = 0.0;
    for (var k = 0u; k < 4u; k = k + 1u) {
        let offset = select(vec2<f32>(0.0, dv), vec2<f32>(du, 0.0), k < 2u);
        let h = height_to_z(curved_height(select(uv + offset, uv - offset, (k & 1u) == 0u)));
        if (k == 0u) {
            hl = h;
        } else if (k == 1u) {
            hr = h;
        } else if (k == 2u) {
            hd = h;
        } else {
            hu = h;
        }
    }
    let sx = det_barrier(2.0 * du * u_terrain.spacing_h_exag.x);
    let sy = det_barrier(2.0 * dv * u_terrain.spacing_h_exag.y);
    return det_normalize3(vec3<f32>(-det_div(hr - hl, max(sx, 1e-9)), -det_div(hu - hd, max(sy, 1e-9)), 1.0));
}

fn is_overview_blend() -> bool {
    return u_terrain.spacing_h_exag.w < 0.0;
}

// ---- Vertex stages -----------------------------------------------------------

struct VertexOutput {
    @builtin(position) clip: vec4<f32>,
    @location(0) world: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) view_depth: f32,
    @location(3) @interpolate(flat) tile_lod: vec2<u32>,
    @location(4) screen_mode: f32,
    // The surface's up direction on planetary clipmap vertices (a unit
    // vector of the render frame), zero everywhere else.
    @location(5) planet_up: vec3<f32>,
}

fn project(world: vec3<f32>) -> VertexOutput {
    var out: VertexOutput;
    let view_pos = det_mat4_mul_vec4(u_terrain.view, vec4<f32>(world, 1.0));
    out.clip = det_mat4_mul_vec4(u_terrain.proj, view_pos);
    out.world = world;
    out.view_depth = -view_pos.z;
    out.tile_lod = vec2<u32>(0u);
    out.screen_mode = 0.0;
    out.planet_up = vec3<f32>(0.0);
    return out;
}

// Mesh mode: a grid of (n - 1)^2 quads, six vertices each, from the vertex
// index alone. Screen mode: one triangle over the whole image, each pixel
// showing the height field at its own coordinate.
@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> VertexOutput {
    _ = det_seed(f32(vertex_index));
    let mode = steering_setting(u32(u_terrain.camera_mode_params.x + 0.5));
    if (mode == 0u) {
        let corner = vec2<f32>(f32((vertex_index << 1u) & 2u), f32(vertex_index & 2u));
        var out: VertexOutput;
        out.clip = vec4<f32>(corner * 2.0 - vec2<f32>(1.0), 0.5, 1.0);
        out.uv = vec2<f32>(corner.x, 1.0 - corner.y);
        out.world = vec3<f32>(0.0);
        out.view_depth = 1.0;
        out.tile_lod = vec2<u32>(0u);
        out.screen_mode = 1.0;
        return out;
    }
    let n = max(u32(u_terrain.camera_mode_params.y + 0.5), 2u);
    let cells = n - 1u;
    let quad = vertex_index / 6u;
    let corner_index = vertex_index % 6u;
    let cx = quad % cells;
    let cy = quad / cells;
    // Two counter-clockwise triangles per quad (seen from +Z).
    var offsets = array<vec2<u32>, 6>(vec2<u32>(0u, 0u), vec2<u32>(1u, 0u), vec2<u32>(1u, 1u),
                                      vec2<u32>(0u, 0u), vec2<u32>(1u, 1u), vec2<u32>(0u, 1u));
    let o = offsets[corner_index];
    let uv = vec2<f32>(f32(cx + o.x), f32(cy + o.y)) / f32(cells);
    var out = project(terrain_world(uv));
    out.uv = uv;
    return out;
}

// Clipmap rings: the instance transform places the vertex; its height
// morphs towards the next coarser level's and skirts hang below the surface
// (clipmap_vertex.wgsl).
// A planetary clipmap vertex (its ring marker is negative): its position is
// already on the sphere, relative to the camera's anchor, and its texture
// coordinate the globe's longitude and latitude. The height lifts it along
// the surface's up by h x z_scale; a skirt hangs its depth (in the frame's
// units) below that.
// Where one clipmap vertex is rasterised, in the frame's local coordinates,
// with the texture coordinate it shades at and the surface's up direction
// (zero on flat clipmaps). Shared by the clipmap vertex stage and the
// measurement probe, which must see exactly the positions the draw used.
struct ClipmapRaster {
    world: vec3<f32>,
    uv: vec2<f32>,
    up: vec3<f32>,
}

fn planetary_clipmap_raster(v: ClipmapVertex) -> ClipmapRaster {
    let up = clipmap_planet_up(v.normal_oct);
    let uv = clamp(v.uv, vec2<f32>(0.0), vec2<f32>(1.0));
    let lift = apply_height_curve(raw_height(uv)) * u_terrain.spacing_h_exag.z - max(-v.morph.x, 0.0);
    return ClipmapRaster(v.position + up * lift, uv, up);
}

fn clipmap_raster_position(v: ClipmapVertex, transform: mat4x4<f32>) -> ClipmapRaster {
    if (v.morph.y < 0.0) {
        return planetary_clipmap_raster(v);
    }
    let span = max(u_terrain.spacing_h_exag.xy, vec2<f32>(1e-6));
    let at = clipmap_sample(v.position.xy, transform, span);
    let raw = clipmap_raw_height(v, at, transform, span);
    var world = vec3<f32>(det_barrier2((at.uv - vec2<f32>(0.5)) * span), height_to_z(apply_height_curve(raw)));
    world.z = world.z - clipmap_skirt_drop(v.morph, at, span, u_terrain.spacing_h_exag.z);
    return ClipmapRaster(world, at.uv, vec3<f32>(0.0));
}

@vertex
fn vs_clipmap_main(v: ClipmapVertex) -> VertexOutput {
    _ = det_seed(v.position.x);
    let raster = clipmap_raster_position(v, clipmap_instance_transform(v));
    var out = project(raster.world);
    out.uv = raster.uv;
    out.tile_lod = v.tile_lod;
    out.planet_up = raster.up;
    return out;
}

// ---- Shadows ---------------------------------------------------------------

fn cascade_index(view_depth: f32) -> u32 {
    let count = min(csm.cascade_count, 4u);
    for (var i = 0u; i < count; i = i + 1u) {
        if (view_depth <= csm.cascades[i].far_distance) {
            return i;
        }
    }
    return max(count, 1u) - 1u;
}

fn shadow_coords(world: vec3<f32>, normal: vec3<f32>, cascade: u32) -> vec3<f32> {
    let offset = det_barrier3(normal * det_barrier(csm.peter_panning_offset * csm.shadow_map_size * 0.01));
    let p = det_mat4_mul_vec4(csm.cascades[cascade].light_view_proj, vec4<f32>(world + offset, 1.0));
    let ndc = det_div3(p.xyz, vec3<f32>(max(abs(p.w), 1e-9) * sign(p.w + 1e-30)));
    return vec3<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5, ndc.z);
}

fn shadow_compare(uv: vec2<f32>, cascade: u32, depth: f32) -> f32 {
    return textureSampleCompareLevel(shadow_maps, shadow_sampler, uv, i32(cascade), depth);
}

// A kernel of k x k bilinear compares one texel apart, gathered: the taps
// share one blend fraction f per axis, so together they weigh the compares
// of a (k + 1) x (k + 1) texel block, along each axis 1 - f for the first
// texel, f for the last and 1 for every texel between. Gathering that block
// two by two texels reads each texel once, where the taps read most of them
// four times. A block whose compares all pass gives what the taps give
// then, bit for bit; one whose compares all fail sums to exactly 0.
fn shadow_pcf_gathered(uv: vec2<f32>, cascade: u32, depth: f32, half_kernel: i32) -> f32 {
    let size = max(csm.shadow_map_size, 1.0);
    let texel = det_div(1.0, size);
    let t = det_barrier2(uv * size) - vec2<f32>(0.5);
    let base = floor(t);
    let f = t - base;
    let last = 2 * half_kernel;
    var sum = 0.0;
    var passed = 0.0;
    for (var by = 0; by <= last; by = by + 2) {
        let wy0 = select(1.0, 1.0 - f.y, by == 0);
        let wy1 = select(1.0, f.y, by == last);
        var row0 = 0.0;
        var row1 = 0.0;
        for (var bx = 0; bx <= last; bx = bx + 2) {
            let wx0 = select(1.0, 1.0 - f.x, bx == 0);
            let wx1 = select(1.0, f.x, bx == last);
            // The corner the block's four texels share: the gather reads
            // (x, y) in w, (x + 1, y) in z, (x, y + 1) in x, (x + 1, y + 1) in y.
            let corner = det_barrier2((base + vec2<f32>(f32(bx - half_kernel + 1), f32(by - half_kernel + 1))) * texel);
            let g = textureGatherCompare(shadow_maps, shadow_sampler, corner, i32(cascade), depth);
            row0 = row0 + det_barrier(wx0 * g.w) + det_barrier(wx1 * g.z);
            row1 = row1 + det_barrier(wx0 * g.x) + det_barrier(wx1 * g.y);
            passed = passed + ((g.x + g.y) + (g.z + g.w));
        }
        sum = sum + det_barrier(wy0 * row0) + det_barrier(wy1 * row1);
    }
    // The taps' own quotient when every compare passes (their sum is then
    // the tap count exactly).
    let taps = f32((last + 1) * (last + 1));
    if (passed == f32((last + 2) * (last + 2))) {
        return det_div(taps, taps);
    }
    return det_div(sum, taps);
}

fn shadow_pcf(uv: vec2<f32>, cascade: u32, depth: f32, radius_texels: f32) -> f32 {
    let texel = det_div(1.0, max(csm.shadow_map_size, 1.0));
    let kernel = i32(clamp(csm.pcf_kernel_size, 1u, 7u));
    let half_kernel = kernel / 2;
    // Taps one texel apart through a bilinear comparison sampler (the host
    // says so in technique_reserved.y) are gathered instead.
    if (radius_texels == 1.0 && half_kernel > 0 && csm.technique_reserved.y == 1.0) {
        return shadow_pcf_gathered(uv, cascade, depth, half_kernel);
    }
    var sum = 0.0;
    var taps = 0.0;
    for (var y = -half_kernel; y <= half_kernel; y = y + 1) {
        for (var x = -half_kernel; x <= half_kernel; x = x + 1) {
            let o = vec2<f32>(f32(x), f32(y)) * texel * radius_texels;
            sum = sum + shadow_compare(uv + o, cascade, depth);
            taps = taps + 1.0;
        }
    }
    return det_div(sum, max(taps, 1.0));
}

// PCSS: the average blocker depth sets the filter radius.
fn shadow_pcss(uv: vec2<f32>, cascade: u32, depth: f32) -> f32 {
    let size = i32(max(csm.shadow_map_size, 1.0));
    let search = max(csm.technique_params.x, 1.0);
    var blockers = 0.0;
    var blocker_sum = 0.0;
    for (var y = -2; y <= 2; y = y + 1) {
        for (var x = -2; x <= 2; x = x + 1) {
            let o = vec2<f32>(f32(x), f32(y)) * search * 0.5;
            let p = clamp(vec2<i32>(uv * f32(size) + o), vec2<i32>(0), vec2<i32>(size - 1));
            let d = textureLoad(shadow_maps, p, i32(cascade), 0);
            if (d < depth) {
                blockers = blockers + 1.0;
                blocker_sum = blocker_sum + d;
            }
        }
    }
    if (blockers < 0.5) {
        return 1.0;
    }
    let avg = det_div(blocker_sum, blockers);
    let penumbra = det_div(det_barrier((depth - avg) * max(csm.technique_params.w, 1.0)), max(avg, 1e-4));
    let radius = clamp(penumbra, 1.0, max(csm.technique_params.y, 1.0));
    return shadow_pcf(uv, cascade, depth, radius);
}

fn shadow_moments_visibility(uv: vec2<f32>, cascade: u32, depth: f32) -> f32 {
    let moments = textureSampleLevel(moment_maps, moment_sampler, uv, i32(cascade), 0.0);
    if (csm.technique == 3u) {
        let variance = max(det_barrier(moments.y - det_barrier(moments.x * moments.x)), EVSM_MINIMUM_VARIANCE);
        return chebyshev_upper_bound_visibility(moments.x, variance, depth);
    }
    if (csm.technique == 4u) {
        // The receiver goes through the very warp the moment maps were built
        // with; any other mapping of depth puts lit surfaces behind the stored
        // mean, and the steep light-bleed curve then darkens them completely.
        let exponents = vec2<f32>(csm.evsm_positive_exp, csm.evsm_negative_exp);
        let warped = evsm_warp_depth(depth, exponents);
        return evsm_visibility_from_moments(moments, warped.x, warped.y, evsm_minimum_variance(warped, exponents));
    }
    return msm_visibility_from_moments(moments, depth, csm.technique_params.z);
}

fn shadow_visibility_in(world: vec3<f32>, normal: vec3<f32>, cascade: u32, n_dot_l: f32) -> f32 {
    let c = shadow_coords(world, normal, cascade);
    if (any(c.xy < vec2<f32>(0.0)) || any(c.xy > vec2<f32>(1.0)) || c.z > 1.0) {
        return 1.0;
    }
    let bias = csm.depth_bias + det_barrier(csm.slope_bias * (1.0 - clamp(n_dot_l, 0.0, 1.0)));
    let depth = c.z - bias;
    switch (csm.technique) {
        case 0u: {
            return shadow_compare(c.xy, cascade, depth);
        }
        case 2u: {
            return shadow_pcss(c.xy, cascade, depth);
        }
        case 3u, 4u, 5u: {
            if (TERRAIN_SHADOW_MOMENTS) {
                return shadow_moments_visibility(c.xy, cascade, c.z);
            }
            return 1.0;
        }
        default: {
            if (TERRAIN_SHADOW_PCF) {
                return shadow_pcf(c.xy, cascade, depth, 1.0);
            }
            return 1.0;
        }
    }
}

// Cascade count 0 means "fully lit" (the scene's no-op shadow).
fn shadow_visibility(world: vec3<f32>, normal: vec3<f32>, view_depth: f32, n_dot_l: f32) -> f32 {
    if (!TERRAIN_SHADOWS || csm.cascade_count == 0u) {
        return 1.0;
    }
    let cascade = cascade_index(view_depth);
    var visibility = shadow_visibility_in(world, normal, cascade, n_dot_l);
    let count = min(csm.cascade_count, 4u);
    let far = csm.cascades[cascade].far_distance;
    let range = det_barrier(csm.cascade_blend_range * far);
    if (TERRAIN_SHADOW_BLEND && cascade + 1u < count && range > 0.0 && view_depth > far - range) {
        let next = shadow_visibility_in(world, normal, cascade + 1u, n_dot_l);
        visibility = det_mix(visibility, next, clamp(det_div(view_depth - (far - range), range), 0.0, 1.0));
    }
    let lo = u_shading.clamp1.z;
    let hi = u_shading.clamp1.w;
    if (hi > lo) {
        visibility = clamp(visibility, lo, hi);
    }
    return clamp(visibility, 0.0, 1.0);
}

// ---- Materials ---------------------------------------------------------------

struct Gradients {
    world_dx: vec3<f32>,
    world_dy: vec3<f32>,
    uv_dx: vec2<f32>,
    uv_dy: vec2<f32>,
}

struct SurfaceMaterial {
    albedo: vec3<f32>,
    roughness: f32,
    metallic: f32,
    occlusion: f32,
    subsurface: f32,
    subsurface_tint: vec3<f32>,
}

// Textures repeated in world units (the triplanar layers, the detail
// normals) see a footprint that grows with the world unit: a DEM laid out in
// metres with a repeat of a few units puts hundreds of repeats under one
// pixel, and the anisotropic filter then walks that whole footprint. A repeat
// smaller than a pixel shows nothing but its average anyway, so the sampling
// bounds the footprint to one repeat and fades to the average from half a
// repeat per pixel on: the cost no longer depends on the unit, and a view
// whose repeats span pixels keeps its texture. Some filters size their
// footprint from the screen derivatives of the coordinate itself, whatever
// gradients are given, so where the footprint is bounded the coordinate is
// also wrapped into one repeat (the gradients, and with them this choice,
// are shared by the pixels of a quad, so no quad mixes wrapped and unwrapped
// coordinates).
const kRepeatFadeStart = 0.5;  // repeats per pixel where the fade begins
const kRepeatFadeEnd = 1.0;    // repeats per pixel where only the average is left

struct BoundedFootprint {
    dx: vec2<f32>,
    dy: vec2<f32>,
    fade: f32,  // 0: the texture as sampled, 1: its average only
}

// The coordinate to sample at: wrapped into one repeat where the footprint
// is bounded (a repeat less than two pixels wide), as given elsewhere.
fn bounded_coordinate(uv: vec2<f32>, f: BoundedFootprint) -> vec2<f32> {
    return select(uv, fract(uv), f.fade > 0.0);
}

// Screen gradients in repeats (1 = one repeat per pixel), their longer axis
// shortened to at most one repeat, and the weight of the average colour.
fn bound_repeat_footprint(dx: vec2<f32>, dy: vec2<f32>) -> BoundedFootprint {
    let longest_sq = max(det_dot2(dx, dx), det_dot2(dy, dy));
    let inverse_longest = det_inverse_sqrt(longest_sq);
    let longest = det_barrier(longest_sq * inverse_longest);
    let shrink = select(1.0, inverse_longest, longest_sq > 1.0);
    let fade = det_smoothstep(kRepeatFadeStart, kRepeatFadeEnd, longest);
    return BoundedFootprint(det_barrier2(dx * shrink), det_barrier2(dy * shrink), fade);
}

// One triplanar projection of a layer. The last mip level of the layer is
// its average colour (the chain goes down to one texel); it is read without
// the sampler, whose anisotropic filter would still size its footprint from
// the screen derivatives of `uv`, hundreds of repeats wide.
fn sample_layer_plane(layer: i32, uv: vec2<f32>, dx: vec2<f32>, dy: vec2<f32>) -> vec3<f32> {
    let f = bound_repeat_footprint(dx, dy);
    let average = textureLoad(material_albedo, vec2<i32>(0), layer, i32(textureNumLevels(material_albedo)) - 1).rgb;
    if (f.fade >= 1.0) {
        return average;
    }
    let texel = textureSampleGrad(material_albedo, material_sampler, bounded_coordinate(uv, f), layer, f.dx, f.dy).rgb;
    if (f.fade <= 0.0) {
        return texel;
    }
    return texel + det_barrier3(det_barrier3(average - texel) * f.fade);
}

fn sample_layer_triplanar(layer: i32, world: vec3<f32>, normal: vec3<f32>, g: Gradients) -> vec3<f32> {
    if (!TERRAIN_LAYER_TEXTURES) {
        // Every layer is one flat colour, which each projection would only
        // filter back to: its one-texel last level holds it as is.
        return textureLoad(material_albedo, vec2<i32>(0), layer, i32(textureNumLevels(material_albedo)) - 1).rgb;
    }
    let scale = max(u_shading.triplanar_params.x, 1e-4);
    let sharp = max(u_shading.triplanar_params.y, 1.0);
    var w = det_pow3(abs(normal), sharp);
    w = det_div3(w, vec3<f32>(max(w.x + w.y + w.z, 1e-6)));
    let s = 1.0 / scale;
    let x = sample_layer_plane(layer, world.yz * s, g.world_dx.yz * s, g.world_dy.yz * s);
    let y = sample_layer_plane(layer, world.xz * s, g.world_dx.xz * s, g.world_dy.xz * s);
    let z = sample_layer_plane(layer, world.xy * s, g.world_dx.xy * s, g.world_dy.xy * s);
    return x * w.x + y * w.y + z * w.z;
}

// The material layers by height: each layer owns a band around its centre,
// blended over the half width; steep slopes lean towards the upper layers.
// Centres and width are fractions of the clamp height range, as in the
// colour map, so the bands sit on the same slopes whatever unit the heights
// are in.
fn layer_weights(height: f32, slope: f32) -> vec4<f32> {
    let lo = u_shading.clamp0.x;
    let h = clamp(det_div(height - lo, max(u_shading.clamp0.y - lo, 1e-6)), 0.0, 1.0);
    let count = u32(clamp(u_shading.layer_control.x, 1.0, 4.0));
    let half_width = max(u_shading.layer_control.y, 1e-4);
    let bias = clamp(u_overlay.params6.x, 0.0, 1.0) * slope * half_width * 2.0;
    var weights = vec4<f32>(0.0);
    var total = 0.0;
    for (var i = 0u; i < count; i = i + 1u) {
        let d = abs(h + bias - u_shading.layer_heights[i]);
        let w = 1.0 - det_smoothstep(0.0, half_width * 2.0, d);
        weights[i] = w;
        total = total + w;
    }
    if (total <= 1e-5) {
        // Outside every band: the nearest layer.
        var best = 0u;
        var best_d = 3.4e38;
        for (var i = 0u; i < count; i = i + 1u) {
            let d = abs(h - u_shading.layer_heights[i]);
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        weights = vec4<f32>(0.0);
        weights[best] = 1.0;
        return weights;
    }
    return weights / total;
}

fn base_material(world: vec3<f32>, normal: vec3<f32>, h: f32, slope: f32, g: Gradients) -> SurfaceMaterial {
    let w = layer_weights(h, slope);
    var albedo = vec3<f32>(0.0);
    var roughness = 0.0;
    var metallic = 0.0;
    let count = u32(clamp(u_shading.layer_control.x, 1.0, 4.0));
    for (var i = 0u; i < count; i = i + 1u) {
        if (w[i] > 0.0) {
            albedo = albedo + sample_layer_triplanar(i32(i), world, normal, g) * w[i];
            roughness = roughness + u_shading.layer_roughness[i] * w[i];
            metallic = metallic + u_shading.layer_metallic[i] * w[i];
        }
    }
    return SurfaceMaterial(albedo, roughness, metallic, 1.0, 0.0, vec3<f32>(1.0));
}

// The material virtual texture: each mip of a material's page table sits
// in one level of the table (mip 0 top left, the coarser ones in a row
// below it; entries hold the slot's atlas corner and 1.0 when resident).
// The page at the mip the screen needs gives the colour, else its nearest
// resident ancestor, else the layer's fallback colour. A page the screen
// needs that is not resident is reported in the feedback stream, so a later
// frame pages it in; a frame that captures provenance reports every page
// the screen needs, resident or not, and the host resolves each to the
// resident page that served it.
// Whether the last vt_layer_color found a resident page, and the source id
// of the material whose pages gave most of the pixel's albedo (0: none):
// the source-id layer reports it.
var<private> vt_page_found: bool = false;
var<private> vt_source_id: u32 = 0u;

// Reports page `id` in the feedback stream (after the count and overflow
// words). Normal frames list the pages that are not resident: each report
// takes the next slot (duplicates allowed) and holds id + 1, reports past
// the last slot count as overflow. A frame that captures provenance sets bit
// `id` of a bitmask instead, counting the bits it newly sets; ids past the
// bitmask count as overflow, and the host refuses such an incomplete capture.
fn vt_report_page(id: u32, capture: bool) {
    let words = arrayLength(&vt_feedback);
    if (words < 2u) {
        return;
    }
    if (capture) {
        let word = id / 32u;
        if (word < 65536u && 2u + word < words) {
            let bit = 1u << (id % 32u);
            if ((atomicOr(&vt_feedback[2u + word], bit) & bit) == 0u) {
                atomicAdd(&vt_feedback[0], 1u);
            }
        } else {
            atomicAdd(&vt_feedback[1], 1u);
        }
        return;
    }
    let slot = atomicAdd(&vt_feedback[0], 1u);
    if (slot < 65536u && 2u + slot < words) {
        atomicStore(&vt_feedback[2u + slot], id + 1u);
    } else {
        atomicAdd(&vt_feedback[1], 1u);
    }
}

// Page-table layers and feedback keys are family-major: family · material
// count + material. Fallbacks hold four colours per family.
fn vt_layer_color(family: u32, material: u32, uv: vec2<f32>, desired: u32) -> vec3<f32> {
    vt_page_found = false;
    let vt = steered_vt();
    let tile_size = max(vt.params.z, 1.0);
    let border = vt.params.w;
    let tiles = max(vt.page_table.xy, vec2<f32>(1.0));
    let base = max(vt.page_table.zw, vec2<f32>(1.0));
    let mips = u32(clamp(vt.virtual_size.z, 1.0, 16.0));
    let layer = family * u32(clamp(vt.params.y, 1.0, 4.0)) + material;
    let texel0 = fract(uv * max(vt.layer_scale[material & 3u], 1e-6)) * vt.virtual_size.xy;
    var column = 0.0;
    for (var m = 0u; m < mips; m = m + 1u) {
        let scale = f32(1u << m);
        var origin = vec2<f32>(0.0);
        if (m > 0u) {
            origin = vec2<f32>(column, base.y);
            column = column + max(1.0, floor(base.x / scale));
        }
        if (m < desired) {
            continue;
        }
        let mip_tiles = max(ceil(tiles / scale), vec2<f32>(1.0));
        let texel = texel0 / scale;
        let page = clamp(floor(texel / tile_size), vec2<f32>(0.0), mip_tiles - vec2<f32>(1.0));
        let entry = textureLoad(vt_page_table, vec2<i32>(origin + page), i32(layer), 0);
        let resident = entry.z > 0.5;
        if (m == desired && vt.frame.y > 0.5) {
            let capture = vt.frame.x > 0.5;
            if (capture || !resident) {
                let id = u32(page.x) + u32(tiles.x) * (u32(page.y) + u32(tiles.y) * (m + mips * layer));
                vt_report_page(id, capture);
            }
        }
        if (resident) {
            // The bilinear footprint reaches half a texel past the sample:
            // without a border of at least that, the in-page coordinate
            // keeps half a texel inside the page, so the filter never reads
            // the atlas slot next to it (another page altogether).
            let reach = max(0.5 - border, 0.0);
            let in_page = clamp(texel - page * tile_size, vec2<f32>(reach), vec2<f32>(tile_size - reach));
            let atlas_texel = entry.xy * vt.atlas.xy + vec2<f32>(border) + in_page;
            vt_page_found = true;
            return vt_sample_atlas(family, atlas_texel * vt.atlas.zw);
        }
    }
    return u_vt_fallback.colors[(family * 4u + (material & 3u)) & 15u].rgb;
}

// VT_ATLAS_SAMPLE_BEGIN
fn vt_sample_atlas(family: u32, atlas_uv: vec2<f32>) -> vec3<f32> {
    return textureSampleLevel(vt_atlas, vt_atlas_sampler, atlas_uv, 0, 0.0).rgb;
}
// VT_ATLAS_SAMPLE_END

// The mip whose texels are about one pixel: log2 of the texels a pixel spans.
fn vt_desired_mip(g: Gradients) -> u32 {
    let vt = steered_vt();
    let texels = max(length(g.uv_dx), length(g.uv_dy)) * max(vt.virtual_size.x, vt.virtual_size.y);
    return u32(clamp(floor(log2(max(texels, 1.0))), 0.0, max(vt.virtual_size.z - 1.0, 0.0)));
}

fn vt_material(h: f32, slope: f32, uv: vec2<f32>, g: Gradients) -> vec3<f32> {
    let w = layer_weights(h, slope);
    let vt = steered_vt();
    let count = u32(clamp(vt.params.y, 1.0, 4.0));
    let desired = vt_desired_mip(g);
    var albedo = vec3<f32>(0.0);
    var strongest = 0.0;
    for (var i = 0u; i < count; i = i + 1u) {
        if (w[i] > 0.0) {
            albedo = albedo + vt_layer_color(0u, i, uv, desired) * w[i];
            if (vt_page_found && w[i] > strongest) {
                // Albedo sources are numbered 1 + material.
                strongest = w[i];
                vt_source_id = 1u + i;
            }
        }
    }
    return albedo;
}

// A data family (normal 1, mask 2) blended over the materials like the
// albedo. Their texels are data, not colour: an sRGB atlas (the single-atlas
// path) decoded them on sampling, so they are encoded back to the stored
// values; fallbacks are data already.
fn vt_data(family: u32, linear_atlas: bool, h: f32, slope: f32, uv: vec2<f32>, g: Gradients) -> vec3<f32> {
    let w = layer_weights(h, slope);
    let count = u32(clamp(steered_vt().params.y, 1.0, 4.0));
    let desired = vt_desired_mip(g);
    var value = vec3<f32>(0.0);
    var total = 0.0;
    for (var i = 0u; i < count; i = i + 1u) {
        if (w[i] > 0.0) {
            var texel = vt_layer_color(family, i, uv, desired);
            if (vt_page_found && !linear_atlas) {
                texel = linear_to_srgb(texel);
            }
            value = value + texel * w[i];
            total = total + w[i];
        }
    }
    return value / max(total, 1e-6);
}

// A tangent-space normal (x east, y north, z out of the surface; stored as
// 0.5 + 0.5 · n) turned into the frame of the surface normal n. Only x and
// y are read: a two-channel (block-compressed) atlas has no z, so it is
// rebuilt as the unit normal's.
fn vt_apply_normal(n: vec3<f32>, stored: vec3<f32>) -> vec3<f32> {
    let xy = stored.xy * 2.0 - vec2<f32>(1.0);
    let tn = vec3<f32>(xy, det_sqrt(max(1.0 - xy.x * xy.x - xy.y * xy.y, 0.0)));
    let t = det_normalize3(vec3<f32>(1.0, 0.0, 0.0) - n * n.x);
    let b = det_cross3(n, t);
    return det_normalize3(t * tn.x + b * tn.y + n * tn.z);
}

// Snow above its altitude on gentle, pole-facing slopes; rock on steep
// slopes; wetness darkening low, flat ground. Each varies with noise.
fn apply_material_layers(m_in: SurfaceMaterial, world: vec3<f32>, normal: vec3<f32>, slope: f32) -> SurfaceMaterial {
    var m = m_in;
    let layers = steered_layers();
    let vp = layers.variation_params0;
    let octaves = u32(clamp(vp.z, 1.0, 8.0));
    var macro_noise = 0.0;
    var detail_noise = 0.0;
    if (vp.w > 0.5) {
        macro_noise = terrain_fbm(world.xy / max(vp.x, 1e-3) * 0.01, octaves);
        detail_noise = terrain_fbm(world.xy / max(vp.y, 1e-3) * 0.1 + vec2<f32>(31.0, 7.0), octaves);
    }
    if (layers.rock_params.w > 0.5) {
        let v = layers.rock_variation.x * macro_noise + layers.rock_variation.y * detail_noise;
        let w = det_smoothstep(layers.rock_params.x - layers.rock_params.y,
                               layers.rock_params.x + layers.rock_params.y, slope + v * 0.2);
        m.albedo = det_mix3(m.albedo, layers.rock_color.rgb, w);
        m.roughness = det_mix(m.roughness, layers.rock_params.z, w);
        m.subsurface = det_mix(m.subsurface, layers.rock_color.w, w);
        m.subsurface_tint = det_mix3(m.subsurface_tint, layers.rock_subsurface_tint.rgb, w);
    }
    if (layers.snow_params1.z > 0.5) {
        let v = layers.snow_variation.x * macro_noise + layers.snow_variation.y * detail_noise;
        let aspect = clamp(normal.y, -1.0, 1.0) * layers.snow_params1.x;
        let alt = det_smoothstep(layers.snow_params0.x - layers.snow_params0.y * 0.5,
                                 layers.snow_params0.x + layers.snow_params0.y * 0.5,
                                 world.z + det_barrier(aspect * layers.snow_params0.y) + v * layers.snow_params0.y);
        let flat_enough = 1.0 - det_smoothstep(layers.snow_params0.z - layers.snow_params0.w,
                                               layers.snow_params0.z + layers.snow_params0.w, slope);
        let w = clamp(alt * flat_enough, 0.0, 1.0);
        m.albedo = det_mix3(m.albedo, layers.snow_color.rgb, w);
        m.roughness = det_mix(m.roughness, layers.snow_params1.y, w);
        m.subsurface = det_mix(m.subsurface, layers.snow_params1.w, w);
        m.subsurface_tint = det_mix3(m.subsurface_tint, layers.snow_subsurface_tint.rgb, w);
    }
    if (layers.wetness_params.z > 0.5) {
        let v = layers.wetness_variation.x * macro_noise + layers.wetness_variation.y * detail_noise;
        let flatness = 1.0 - clamp(slope * layers.wetness_params.y * 2.0, 0.0, 1.0);
        let w = clamp(layers.wetness_params.x * flatness + v * 0.25, 0.0, 1.0);
        m.albedo = m.albedo * det_mix3(vec3<f32>(1.0), layers.wetness_tint.rgb * 0.6, w);
        m.roughness = det_mix(m.roughness, 0.15, w);
        m.subsurface = det_mix(m.subsurface, layers.wetness_params.w, w);
    }
    return m;
}

fn colormap_color(h: f32) -> vec3<f32> {
    var lo = u_overlay.params0.x;
    var inv = u_overlay.params0.y;
    if (inv == 0.0) {
        lo = u_shading.clamp0.x;
        inv = det_div(1.0, max(u_shading.clamp0.y - u_shading.clamp0.x, 1e-6));
    }
    let t = clamp(det_barrier((h - lo) * inv) + u_overlay.params0.w, 0.0, 1.0);
    return textureSampleLevel(colormap_tex, colormap_sampler, vec2<f32>(t, 0.5), 0.0).rgb;
}

// An overlay colour laid over the surface colour by the layer's blend mode
// (params1.x): 2 Multiply moves towards surface x overlay, 3 Additive adds
// the overlay colour; 1 Alpha, and 0 (the fallback table, no layer), move
// towards the overlay colour. `weight` 0 leaves the surface as it is.
fn overlay_blend(base: vec3<f32>, over: vec3<f32>, weight: f32) -> vec3<f32> {
    let mode = u32(u_overlay.params1.x + 0.5);
    var goal = over;
    if (mode == 2u) {
        goal = base * over;
    } else if (mode == 3u) {
        goal = base + over;
    }
    return det_mix3(base, goal, weight);
}

// A raster layer's cell under terrain uv: one cell per texel, no filtering,
// row 0 at v = 0 like the height field's first row. The table is sRGB, so
// the load gives linear colour.
fn raster_overlay_cell(uv: vec2<f32>) -> vec4<f32> {
    let size = vec2<i32>(textureDimensions(colormap_tex));
    let cell = clamp(vec2<i32>(floor(uv * vec2<f32>(size))), vec2<i32>(0), size - vec2<i32>(1));
    return textureLoad(colormap_tex, cell, 0);
}

// ---- Parallax occlusion mapping --------------------------------------------

// Marches the view ray through the height field in texture space, from the
// top of the relief down, and refines the crossing by bisection.
fn parallax_uv(uv: vec2<f32>, view_ts: vec3<f32>) -> vec2<f32> {
    let scale = u_shading.triplanar_params.w;
    let flags = u32(u_shading.pom_steps.w + 0.5);
    if ((flags & 1u) == 0u || scale <= 0.0 || view_ts.z <= 1e-3) {
        return uv;
    }
    let lo = u_shading.clamp0.x;
    let span = max(u_shading.clamp0.y - lo, 1e-6);
    let min_steps = max(u_shading.pom_steps.x, 1.0);
    let max_steps = max(u_shading.pom_steps.y, min_steps);
    let steps = u32(det_mix(max_steps, min_steps, clamp(view_ts.z, 0.0, 1.0)));
    let delta = det_div2(view_ts.xy * scale, vec2<f32>(view_ts.z * f32(max(steps, 1u))));
    var layer_depth = 0.0;
    let step_depth = det_div(1.0, f32(max(steps, 1u)));
    var current = uv;
    var previous = uv;
    var surface_depth = 1.0 - det_div(curved_height(current) - lo, span);
    for (var i = 0u; i < steps && layer_depth < surface_depth; i = i + 1u) {
        previous = current;
        current = current - delta;
        layer_depth = layer_depth + step_depth;
        surface_depth = 1.0 - det_div(curved_height(current) - lo, span);
    }
    var a = previous;
    var b = current;
    let refine = u32(max(u_shading.pom_steps.z, 0.0));
    for (var r = 0u; r < refine; r = r + 1u) {
        let mid = (a + b) * 0.5;
        let mid_depth = layer_depth - step_depth * 0.5;
        if (1.0 - det_div(curved_height(mid) - lo, span) < mid_depth) {
            b = mid;
        } else {
            a = mid;
        }
    }
    return clamp((a + b) * 0.5, vec2<f32>(0.0), vec2<f32>(1.0));
}

// ---- Lighting ----------------------------------------------------------------

// Lambert contrast steepens n.l towards smoothstep(n.l).
fn lambert_contrast(n_dot_l: f32) -> f32 {
    let c = clamp(u_shading.height_curve.w, 0.0, 1.0);
    let x = clamp(n_dot_l, 0.0, 1.0);
    return det_mix(x, det_smoothstep(0.0, 1.0, x), c);
}

struct LightSample {
    direction: vec3<f32>,
    radiance: vec3<f32>,
    directional: bool,
}

// Directional records hold the direction towards the light, as the
// terrain's sun settings do.
fn terrain_light(i: u32, world: vec3<f32>) -> LightSample {
    let light = lights[i];
    let colour = det_barrier3(light.color * light.intensity);
    if (!TERRAIN_LOCAL_LIGHTS || light.type_ == LIGHT_DIRECTIONAL) {
        return LightSample(det_normalize3(light.dir_ws), colour, true);
    }
    let to_light = light.pos_ws - world;
    let d2 = max(det_dot3(to_light, to_light), 1e-6);
    let l = det_normalize3(to_light);
    var attenuation = det_div(1.0, d2);
    if (light.range > 0.0) {
        let r = clamp(1.0 - det_div(d2, det_barrier(light.range * light.range)), 0.0, 1.0);
        attenuation = attenuation * det_barrier(r * r);
    }
    if (light.type_ == LIGHT_SPOT) {
        let cos_angle = det_dot3(-l, det_normalize3(light.dir_ws));
        attenuation = attenuation * det_smoothstep(light.cone_cos.y, light.cone_cos.x, cos_angle);
    }
    if (light.type_ == LIGHT_ENVIRONMENT) {
        attenuation = 0.0;
    }
    return LightSample(l, det_barrier3(colour * attenuation), false);
}

fn rotate_z(v: vec3<f32>, s: f32, c: f32) -> vec3<f32> {
    return vec3<f32>(det_barrier(c * v.x) - det_barrier(s * v.y), det_barrier(s * v.x) + det_barrier(c * v.y), v.z);
}

// The IBL maps are Y-up; the terrain is Z-up.
fn to_ibl_frame(v: vec3<f32>) -> vec3<f32> {
    let ibl = steered_ibl();
    let r = rotate_z(v, ibl.y, ibl.z);
    return vec3<f32>(r.x, r.z, -r.y);
}

fn camera_position() -> vec3<f32> {
    let v = u_terrain.view;
    let t = v[3].xyz;
    let r = mat3x3<f32>(v[0].xyz, v[1].xyz, v[2].xyz);
    return -(transpose(r) * t);
}

// ---- Atmosphere ----------------------------------------------------------------

// The aerial perspective of a segment of `distance` metres from the frame's
// table: its transmittance and the in-scatter of each scatterer, weighted
// by that scatterer's phase for the angle between the view and the sun.
fn aerial_from_table(view_dir: vec3<f32>, distance: f32) -> AtmoRadiance {
    let sun_dir = aerial_sun_direction(u_terrain.sun_exposure.xyz);
    let at = aerial_table_coords(view_dir, sun_dir, distance);
    let block = vec3<f32>(0.0, 0.0, det_div(1.0, f32(AERIAL_BLOCKS)));
    let transmittance = textureSampleLevel(aerial_table, aerial_sampler, at, 0.0).rgb;
    let rayleigh = textureSampleLevel(aerial_table, aerial_sampler, at + block, 0.0).rgb;
    let mie = textureSampleLevel(aerial_table, aerial_sampler, at + block * 2.0, 0.0).rgb;
    let cos_theta = det_dot3(view_dir, sun_dir);
    let phase_r = det_div(atmo_rayleigh_phase(cos_theta), AERIAL_SCATTER_SCALE);
    let phase_m = det_div(atmo_mie_phase(cos_theta, atmo_default_params().mie_g), AERIAL_SCATTER_SCALE);
    return AtmoRadiance(det_barrier3(rayleigh * phase_r) + det_barrier3(mie * phase_m), transmittance);
}

// The aerial perspective of the view segment from the camera to a point
// `to_point` away: `distance` its length, thickened by the sky's aerial
// density.
fn voduza_terrain_segment_transmittance(to_point: vec3<f32>, distance: f32, aerial_density: f32) -> AtmoRadiance {
    return aerial_from_table(det_normalize3(to_point), distance * max(aerial_density, 0.0));
}

// A colour seen through such a segment: attenuated by its transmittance and
// lit by its in-scatter of the sun.
fn voduza_terrain_apply_segment(color: vec3<f32>, segment: AtmoRadiance, sun_intensity: f32) -> vec3<f32> {
    return color * segment.transmittance + segment.inscatter * sun_intensity;
}

fn fog_apply(color: vec3<f32>, world: vec3<f32>, cam: vec3<f32>) -> vec3<f32> {
    let fog = steered_fog();
    var c = color;
    let to_point = world - cam;
    let distance = det_length3(to_point);
    let density = max(fog.params0.x, 0.0);
    if (TERRAIN_HEIGHT_FOG && density > 0.0) {
        let falloff = max(fog.params0.y, 0.0);
        let base = fog.params0.z;
        let h0 = fog.params0.w - base;
        let h1 = world.z - base;
        // Integral of density * exp(-falloff * h) along the ray.
        var optical = density * distance * det_exp(-falloff * max(min(h0, h1), 0.0));
        if (falloff > 1e-6 && abs(h1 - h0) > 1e-3) {
            optical = density * distance *
                det_div(det_exp(-falloff * max(h0, 0.0)) - det_exp(-falloff * max(h1, 0.0)), falloff * (h1 - h0));
        }
        let t = det_exp(-max(optical, 0.0));
        c = det_mix3(fog.fog_inscatter.rgb, c, t);
    }
    if (fog.sky_params0.x > 0.5 && fog.sky_params0.z > 0.5) {
        let aerial = voduza_terrain_segment_transmittance(to_point, distance, fog.sky_params0.y);
        c = voduza_terrain_apply_segment(c, aerial, fog.sky_params0.w);
    }
    return c;
}

// ---- Output transfer ---------------------------------------------------------

fn linear_to_srgb(c: vec3<f32>) -> vec3<f32> {
    let lo = c * 12.92;
    let hi = vec3<f32>(1.055) * det_pow3(max(c, vec3<f32>(0.0)), 1.0 / 2.4) - vec3<f32>(0.055);
    return select(hi, lo, c <= vec3<f32>(0.0031308));
}

fn output_transfer(radiance: vec3<f32>) -> vec3<f32> {
    let exposed = radiance * max(u_shading.light_params.w, 0.0);
    if (u_overlay.params5.w > 0.5) {
        return exposed;
    }
    let mapped = tonemap_aces(exposed);
    if (u_overlay.params5.z > 0.5) {
        return linear_to_srgb(mapped);
    }
    let gamma = max(u_overlay.params2.x, 0.1);
    return det_pow3(clamp(mapped, vec3<f32>(0.0), vec3<f32>(1.0)), 1.0 / gamma);
}

// ---- The shading of one terrain point ------------------------------------------

struct ShadeResult {
    color: vec4<f32>,
    albedo: vec3<f32>,
    normal: vec3<f32>,
}

// ---- Planar water reflection ----------------------------------------------------

// Where the eye's ray through a water pixel meets the water plane. The
// shaded point may lie below the plane (the bed under the water) or off it;
// the ray still crosses the plane on the same pixel. A ray that does not
// cross it (the eye below the plane, water drawn above it) falls back to the
// point straight below or above the shaded one.
fn water_surface_point(plane: vec4<f32>, world: vec3<f32>, eye: vec3<f32>) -> vec3<f32> {
    let eye_side = det_dot3(plane.xyz, eye) + plane.w;
    let point_side = det_dot3(plane.xyz, world) + plane.w;
    if (eye_side > 0.0 && point_side < 0.0) {
        let t = det_div(eye_side, eye_side - point_side);
        return eye + det_barrier3((world - eye) * t);
    }
    return world - det_barrier3(plane.xyz * point_side);
}

// The reflection image's texture coordinate for a water pixel. The mirrored
// camera sees a point of the plane where the frame's camera sees it, so the
// surface point projects through the mirrored view-projection onto the
// texel that holds what the water reflects there.
fn reflection_image_uv(water_u: WaterReflectionUniforms, world: vec3<f32>) -> vec2<f32> {
    let surface = water_surface_point(water_u.water_plane, world, water_u.camera_world_pos.xyz);
    let clip = det_mat4_mul_vec4(water_u.reflection_view_proj, vec4<f32>(surface, 1.0));
    let ndc = det_div2(clip.xy, vec2<f32>(max(clip.w, 1e-6)));
    return vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

// Inside the reflection pass only what lies above the water plane is
// mirrored. The mirrored camera sits below the plane: the ground under the
// water and the water surface itself stand between it and the mirrored
// terrain and would hide all of it. A point within a hair of the plane is the
// mirror itself (water-level ground, rounded either way), not something it
// reflects.
fn clipped_by_water_plane(vin: VertexOutput) -> bool {
    let water_u = steered_water();
    if (water_u.enable_flags.y < 0.5) {
        return false;
    }
    var world = vin.world;
    if (vin.screen_mode > 0.5) {
        world = terrain_world(vin.uv);
    }
    let plane = water_u.water_plane;
    let relief = det_barrier((u_shading.clamp0.y - u_shading.clamp0.x) * abs(u_terrain.spacing_h_exag.z));
    let hair = det_barrier(1e-4 * (abs(relief) + abs(plane.w)));
    return det_dot3(plane.xyz, world) + plane.w <= hair;
}

fn shade_terrain(vin: VertexOutput, g_in: Gradients) -> ShadeResult {
    var g = g_in;
    var uv = vin.uv;
    var world = vin.world;
    var view_depth = vin.view_depth;
    let screen_mode = vin.screen_mode > 0.5;
    if (screen_mode) {
        world = terrain_world(uv);
        view_depth = 1.0;
    }
    let cam = camera_position();
    var v = det_normalize3(cam - world);
    if (screen_mode) {
        v = vec3<f32>(0.0, 0.0, 1.0);
    }

    // A planetary surface is shaded with its own up: the flat height field's
    // normals and parallax step over a texture laid out in longitude and
    // latitude, not over the ground.
    let planetary = det_dot3(vin.planet_up, vin.planet_up) > 0.25;
    // Parallax: the view ray in the tangent frame of the height field.
    let flat_n = height_normal(uv);
    let tbn = mat3x3<f32>(vec3<f32>(1.0, 0.0, 0.0), vec3<f32>(0.0, 1.0, 0.0), flat_n);
    let view_ts = transpose(tbn) * v;
    // The normal is read again only where parallax moved the sample: the
    // read is a long lookup on the streamed path.
    var n = flat_n;
    if (TERRAIN_PARALLAX && !planetary) {
        uv = parallax_uv(uv, view_ts);
        n = height_normal(uv);
    }
    let raw = raw_height(uv);
    let h = apply_height_curve(raw);
    if (planetary) {
        n = det_normalize3(vin.planet_up);
    }

    // Detail normals fade out with distance.
    let detail = u_overlay.params4;
    if (TERRAIN_DETAIL && detail.x > 0.5) {
        let fade = 1.0 - det_smoothstep(u_overlay.params5.x, u_overlay.params5.y, view_depth);
        let duv = world.xy / max(detail.y, 0.1);
        // Detail repeats smaller than a pixel average to a flat normal:
        // they fade out instead of being filtered.
        let footprint = bound_repeat_footprint(g.world_dx.xy / max(detail.y, 0.1), g.world_dy.xy / max(detail.y, 0.1));
        var dn = vec3<f32>(0.0);
        if (footprint.fade < 1.0) {
            dn = textureSampleGrad(detail_normal_tex, detail_normal_sampler, bounded_coordinate(duv, footprint),
                                   footprint.dx, footprint.dy).xyz * 2.0 -
                vec3<f32>(1.0);
        }
        let strength = clamp(detail.z, 0.0, 1.0) * fade * (1.0 - footprint.fade) * max(u_overlay.params7.x, 0.0);
        n = det_normalize3(n + vec3<f32>(dn.xy * strength, 0.0));
    }
    let maps = steered_layers().map_flags;
    if (TERRAIN_MATERIAL_MAPS && maps.x > 0.5) {
        let mn = textureSampleGrad(material_normal_map, material_map_sampler, uv, g.uv_dx, g.uv_dy).xyz * 2.0 -
            vec3<f32>(1.0);
        n = det_normalize3(n + vec3<f32>(mn.xy * clamp(u_shading.triplanar_params.z, 0.0, 2.0), 0.0));
    }

    // Slope is measured from the surface's own up (the sphere's on a globe).
    let slope = select(det_acos(clamp(n.z, -1.0, 1.0)), 0.0, planetary);
    var material = base_material(world, n, h, slope, g);
    let vt_on = TERRAIN_VIRTUAL_TEXTURE && steered_vt().params.y > 0.5;
    let vt_families = steered_vt().families;
    if (vt_on && steered_vt().params.x > 0.5) {
        material.albedo = vt_material(h, slope, uv, g);
    }
    if (vt_on && vt_families.x > 0.5) {
        // Layer weights keep the slope of the geometry; the paged normal
        // then shapes the lighting.
        n = vt_apply_normal(n, vt_data(1u, vt_families.z > 0.5, h, slope, uv, g));
    }
    material = apply_material_layers(material, world, n, slope);
    if (vt_on && vt_families.y > 0.5) {
        // White is neutral (the family's fallback): roughness, occlusion and
        // metalness scale by the mask's red, green and blue.
        let mask = vt_data(2u, vt_families.w > 0.5, h, slope, uv, g);
        material.roughness = material.roughness * mask.r;
        material.occlusion = material.occlusion * mask.g;
        material.metallic = material.metallic * mask.b;
    }
    if (TERRAIN_MATERIAL_MAPS && maps.y > 0.5) {
        material.roughness = textureSampleGrad(material_roughness_map, material_map_sampler, uv, g.uv_dx, g.uv_dy).r;
    }
    if (TERRAIN_MATERIAL_MAPS && maps.z > 0.5) {
        let mask = textureSampleGrad(material_mask_map, material_map_sampler, uv, g.uv_dx, g.uv_dy);
        material.metallic = mask.b;
        material.occlusion = mask.g;
    }
    if (TERRAIN_MATERIAL_MAPS && maps.w > 0.5) {
        material.albedo = textureSampleGrad(material_drape_tex, material_map_sampler, uv, g.uv_dx, g.uv_dy).rgb;
    }

    // A raster layer is a picture over the terrain: it shows in every albedo
    // mode, by its alpha times the layer's strength. A colour ramp colours
    // by height in "colormap" mode by the layer's strength, in "mix" mode by
    // that times the colour-map strength, and not at all in "material".
    let albedo_mode = u32(u_overlay.params1.z + 0.5);
    if (u_overlay.params6.w > 0.5) {
        let cell = raster_overlay_cell(uv);
        material.albedo = overlay_blend(material.albedo, cell.rgb, clamp(cell.a * u_overlay.params0.z, 0.0, 1.0));
    } else if (albedo_mode == 1u || albedo_mode == 2u) {
        var weight = 1.0;
        if (u32(u_overlay.params1.x + 0.5) != 0u) {
            weight = clamp(u_overlay.params0.z, 0.0, 1.0);
        }
        if (albedo_mode == 2u) {
            weight = weight * clamp(u_overlay.params1.w, 0.0, 1.0);
        }
        material.albedo = overlay_blend(material.albedo, colormap_color(h), weight);
    }
    let hue = clamp(u_overlay.params3.z, 0.0, 0.2);
    if (hue > 0.0) {
        let noise = terrain_value_noise(world.xy * 0.05) - 0.5;
        material.albedo = material.albedo * (vec3<f32>(1.0) + vec3<f32>(noise, -noise * 0.5, -noise) * hue);
    }
    if (TERRAIN_DETAIL && detail.x > 0.5 && detail.w > 0.0) {
        material.albedo = material.albedo * (1.0 + (terrain_value_noise(world.xy / max(detail.y, 0.1)) - 0.5) * detail.w);
    }
    material.albedo = clamp(material.albedo, vec3<f32>(0.0), vec3<f32>(1.0));
    material.roughness = clamp(material.roughness * max(u_overlay.params2.y, 0.0), 0.045, 1.0);
    if (u_overlay.params2.z > 0.5) {
        // Specular anti-aliasing: widen the lobe by the normal's variance.
        let dn = fwidth_free(n, g);
        let variance = det_barrier(dn * max(u_overlay.params2.w, 0.0));
        material.roughness = clamp(det_sqrt(material.roughness * material.roughness + variance), 0.045, 1.0);
    }

    // Occlusion: height AO, material occlusion, clamped to the ambient range.
    var ambient_occlusion = material.occlusion;
    let ao = textureSampleLevel(height_ao_tex, height_ao_sampler, uv, 0.0).r;
    let ao_weight = clamp(u_overlay.params3.x, 0.0, 1.0);
    ambient_occlusion = ambient_occlusion * det_mix(1.0, ao, max(ao_weight, 1.0 - step(0.5, u_overlay.params3.y)));
    if (u_shading.clamp1.y > u_shading.clamp1.x) {
        ambient_occlusion = clamp(ambient_occlusion, u_shading.clamp1.x, u_shading.clamp1.y);
    }
    if (u_shading.clamp2.y > u_shading.clamp2.x) {
        ambient_occlusion = clamp(ambient_occlusion, u_shading.clamp2.x, u_shading.clamp2.y);
    }
    let sun_visibility = textureSampleLevel(sun_vis_tex, sun_vis_sampler, uv, 0.0).r;

    // Direct light.
    let params = ShadingParamsGPU(BRDF_COOK_TORRANCE_GGX, material.metallic, material.roughness, 0.0, 0.0,
                                  material.subsurface, 0.0, 0.0);
    var direct = vec3<f32>(0.0);
    let count = min(steered_light_count(), arrayLength(&lights));
    for (var i = 0u; i < count; i = i + 1u) {
        let ls = terrain_light(i, world);
        let n_dot_l = det_dot3(n, ls.direction);
        let wrap = det_barrier(material.subsurface * 0.5);
        let lit = lambert_contrast(det_div(n_dot_l + wrap, 1.0 + wrap));
        if (lit <= 0.0) {
            continue;
        }
        var visibility = 1.0;
        if (ls.directional) {
            visibility = shadow_visibility(world, n, view_depth, n_dot_l) * sun_visibility;
        }
        let f = eval_brdf(n, v, ls.direction, material.albedo, params);
        var contribution = det_barrier3(det_barrier3(f * ls.radiance) * det_barrier(lit * visibility));
        if (material.subsurface > 0.0) {
            contribution = contribution * det_mix3(vec3<f32>(1.0), material.subsurface_tint, material.subsurface);
        }
        direct = direct + contribution;
    }

    // Image-based and probe lighting.
    var ambient = vec3<f32>(0.0);
    let f0 = brdf_f0(material.albedo, material.metallic);
    let ibl = steered_ibl();
    ambient = eval_ibl(to_ibl_frame(n), to_ibl_frame(v), material.albedo, material.metallic, material.roughness, f0) *
        max(ibl.x, 0.0);
    if (TERRAIN_PROBES) {
        let probe = terrain_probe_irradiance(world, n);
        if (probe.w > 0.0) {
            let probe_diffuse = material.albedo * (1.0 - material.metallic) * probe.rgb / TERRAIN_PI;
            ambient = det_mix3(ambient, probe_diffuse, probe.w);
        }
        let reflected = det_reflect3(-v, n);
        let probe_specular = terrain_reflection_probe(world, reflected, material.roughness * 5.0);
        if (probe_specular.w > 0.0) {
            let spec = probe_specular.rgb * fresnel_schlick(clamp(det_dot3(n, v), 0.0, 1.0), f0);
            ambient = ambient + spec * probe_specular.w;
        }
    }
    var color = direct + ambient * ambient_occlusion;

    // Water: a Fresnel blend towards the planar reflection (or the sky tint).
    let water = textureSampleLevel(water_mask_tex, height_sampler, uv, 0.0).r;
    if (TERRAIN_WATER && water > 0.5) {
        let water_u = steered_water();
        var water_color = vec3<f32>(0.02, 0.06, 0.09);
        if (water_u.optics.z > 0.5) {
            water_color = water_u.water_color.rgb;
        }
        let fresnel_power = max(water_u.reflection_params.y, 1.0);
        let fresnel = 0.02 + 0.98 * det_pow(1.0 - clamp(det_dot3(vec3<f32>(0.0, 0.0, 1.0), v), 0.0, 1.0), fresnel_power);
        // The sky the water mirrors is the fog's in-scatter colour: all of
        // it without a reflection image (and inside the reflection pass),
        // else wherever the image shows no terrain.
        let sky = steered_fog().fog_inscatter.rgb;
        var reflection = sky;
        if (water_u.enable_flags.x > 0.5) {
            let screen = reflection_image_uv(water_u, world);
            let wave = vec2<f32>(terrain_value_noise(world.xy * 0.2), terrain_value_noise(world.yx * 0.2)) - vec2<f32>(0.5);
            let texel = textureSampleLevel(water_reflection_tex, water_reflection_sampler,
                                           screen + wave * water_u.reflection_params.z, 0.0);
            // Terrain texels hold radiance with alpha 0; the texels the pass
            // left clear hold the clear colour with alpha 1. A filtered texel's
            // alpha is therefore its share of sky, which takes the sky colour.
            reflection = texel.rgb + det_barrier3((sky - BACKGROUND_COLOR) * texel.a);
        }
        let shore = clamp(det_div(water - 0.5, max(water_u.reflection_params.w, 1e-3)), 0.0, 1.0);
        let water_shade = det_mix3(water_color * (ambient + vec3<f32>(0.05)), reflection,
                                   fresnel * clamp(water_u.reflection_params.x, 0.0, 1.0));
        color = det_mix3(color, water_shade, shore);
    }

    if (TERRAIN_ATMOSPHERE && !screen_mode) {
        color = fog_apply(color, world, cam);
    }

    // The reflection image keeps the mirrored terrain's linear radiance: the
    // main pass blends it into the water's radiance, before its own exposure
    // and tone mapping. Alpha 0 tells terrain from the sky the pass cleared.
    if (steered_water().enable_flags.y > 0.5) {
        return ShadeResult(vec4<f32>(color, 0.0), material.albedo, n);
    }

    // Debug views.
    let debug_mode = u32(u_overlay.params1.y + 0.5);
    var out_color = output_transfer(color);
    if (TERRAIN_DEBUG_VIEWS) {
        if (debug_mode == 1u) {
            out_color = n * 0.5 + vec3<f32>(0.5);
        } else if (debug_mode == 2u) {
            out_color = vec3<f32>(clamp(det_div(h - u_shading.clamp0.x, max(u_shading.clamp0.y - u_shading.clamp0.x, 1e-6)), 0.0, 1.0));
        } else if (debug_mode == 3u) {
            out_color = vec3<f32>(textureSampleLevel(ao_debug_tex, ao_debug_sampler, uv, 0.0).r);
        } else if (debug_mode == 4u) {
            out_color = material.albedo;
        } else if (debug_mode == 5u) {
            out_color = vec3<f32>(shadow_visibility(world, n, view_depth, 1.0));
        }
    }
    return ShadeResult(vec4<f32>(out_color, 1.0), material.albedo, n);
}

// A derivative-free estimate of normal variation from the world gradients.
fn fwidth_free(n: vec3<f32>, g: Gradients) -> f32 {
    let a = det_length3(g.world_dx) + det_length3(g.world_dy);
    return clamp(det_barrier(a * (1.0 - n.z)) * 0.01, 0.0, 0.25);
}

fn no_data(uv: vec2<f32>) -> bool {
    return TERRAIN_NO_DATA && u_overlay.params6.z > 0.5 && raw_height(uv) < u_overlay.params6.y;
}

fn gradients_of(vin: VertexOutput) -> Gradients {
    return Gradients(dpdx(vin.world), dpdy(vin.world), dpdx(vin.uv), dpdy(vin.uv));
}

@fragment
fn fs_main(vin: VertexOutput) -> @location(0) vec4<f32> {
    _ = det_seed(vin.clip.x);
    return forward_shade_with_feedback(vin);
}

// The whole forward shading of one fragment, virtual-texture feedback and
// counters included; callers seed the determinism helpers first.
fn forward_shade_with_feedback(vin: VertexOutput) -> vec4<f32> {
    let g = gradients_of(vin);
    // Forward shading pays for every fragment it rasterises: counted both
    // as a material invocation and as a forward one, which tells a forward
    // frame's counters from a visibility-buffer frame's. The writes make the
    // depth test wait for the shading, so only a frame that reads the
    // counts back keeps them.
    if (TERRAIN_SHADING_COUNTERS) {
        atomicAdd(&frame_counters[0], 1u);
        atomicAdd(&frame_counters[3], 1u);
    }
    if (no_data(vin.uv) || clipped_by_water_plane(vin)) {
        discard;
    }
    return shade_terrain(vin, g).color;
}

// TERRAIN_AOV_DEPTH_BEGIN
// Linear depth between the near and far planes, 0 at near and 1 at far: in
// the projected modes from the rasterised depth, in the full-screen mode
// from the view depth of the surface point.
fn aov_linear_depth(frag_z: f32, view_depth: f32, screen_mode: bool) -> f32 {
    let near = max(u_terrain.camera_mode_params.z, 1e-5);
    let far = max(u_terrain.camera_mode_params.w, near + 1e-5);
    var linear = view_depth;
    if (!screen_mode) {
        let z = clamp(frag_z, 0.0, 1.0);
        linear = det_div(near * far, max(1e-5, far - z * (far - near)));
    }
    return clamp(det_div(linear - near, max(far - near, 1e-5)), 0.0, 1.0);
}
// TERRAIN_AOV_DEPTH_END

// TERRAIN_AOV_ENTRY_BEGIN
// Beauty and the auxiliary layers from one shading. Locations without a
// colour target in the pipeline are dropped. The source id is the material
// virtual texture's albedo source the pixel was textured from (0: none).
struct AovOutput {
    @location(0) beauty: vec4<f32>,
    @location(1) albedo: vec4<f32>,
    @location(2) normal: vec4<f32>,
    @location(3) depth: vec4<f32>,
    @location(4) source_id: u32,
}

@fragment
fn fs_aov_main(vin: VertexOutput) -> AovOutput {
    _ = det_seed(vin.clip.x);
    let g = gradients_of(vin);
    if (no_data(vin.uv)) {
        discard;
    }
    let shaded = shade_terrain(vin, g);
    var out: AovOutput;
    out.beauty = shaded.color;
    out.albedo = vec4<f32>(shaded.albedo, 1.0);
    out.normal = vec4<f32>(det_normalize3(shaded.normal), 1.0);
    let d = aov_linear_depth(vin.clip.z, vin.view_depth, vin.screen_mode > 0.5);
    out.depth = vec4<f32>(d, d, d, 1.0);
    out.source_id = vt_source_id;
    return out;
}
// TERRAIN_AOV_ENTRY_END
