// What both terrain programs share: the uniform blocks of groups 0, 1 and 3,
// the tile lookup and the tone curve. The colour-table group (2) comes from
// lut_single.wgsl or lut_array.wgsl, placed before this text.

struct Globals {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    sun_exposure: vec4<f32>,        // xyz towards the sun, w exposure
    spacing_h_exag_pad: vec4<f32>,  // spacing, height range, exaggeration, table row
    _pad_tail: vec4<f32>,           // lod morph, coarse factor, skirt depth, skirt edge mask
};

struct TileUniforms { world_remap: vec4<f32> };
struct PageTableEntry { lod: u32, x: u32, y: u32, _pad0: u32, sx: u32, sy: u32, slot: u32, _pad1: u32 };
struct TileSlot { lod: u32, x: u32, y: u32, slot: u32 };
struct MosaicParams { inv_tiles_x: f32, inv_tiles_y: f32, tiles_x: u32, tiles_y: u32 };

@group(0) @binding(0) var<uniform> globals: Globals;
@group(1) @binding(0) var height_tex: texture_2d<f32>;
@group(1) @binding(1) var height_samp: sampler;
@group(3) @binding(0) var<uniform> tile: TileUniforms;
@group(3) @binding(1) var<storage, read> page_table: array<PageTableEntry>;
@group(3) @binding(2) var<uniform> tile_slot: TileSlot;
@group(3) @binding(3) var<uniform> mosaic: MosaicParams;

struct VsOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) height: f32,
    @location(2) xz: vec2<f32>,
};

struct FsOut {
    @location(0) color: vec4<f32>,
    @location(1) normal_depth: vec4<f32>,
};

// The grid's place in the height mosaic: slot `tile_slot.slot` of a mosaic
// `tiles_x` slots wide; a plain height texture is a mosaic of one slot.
fn tile_uv(uv: vec2<f32>) -> vec2<f32> {
    let inv = vec2<f32>(mosaic.inv_tiles_x, mosaic.inv_tiles_y);
    let n = max(mosaic.tiles_x, 1u);
    let base = vec2<f32>(f32(tile_slot.slot % n), f32(tile_slot.slot / n)) * inv;
    return clamp(uv * inv + base, vec2<f32>(0.0), vec2<f32>(1.0));
}

fn height_at(uv: vec2<f32>) -> f32 {
    return textureSampleLevel(height_tex, height_samp, clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)), 0.0).r;
}

fn height_size() -> vec2<f32> {
    return vec2<f32>(textureDimensions(height_tex, 0));
}

// A stand-in relief for a scene that has no heights of its own yet.
fn analytic_height(p: vec2<f32>) -> f32 {
    return 0.25 * sin(1.3 * p.x) + 0.25 * cos(1.1 * p.y);
}

// Geomorphing towards the coarser level: the height at the centre of the
// coarse cell, blended by the morph factor. Chosen with select, not a branch:
// lavapipe recompiles a program at every draw (and keeps every copy) when
// the uniform values its branches depend on, put in as constants, cut away
// half of it.
fn morphed_height(uv_t: vec2<f32>, h: f32) -> f32 {
    let morph = clamp(globals._pad_tail.x, 0.0, 1.0);
    let coarse = max(globals._pad_tail.y, 1.0);
    let step = vec2<f32>(coarse) / max(height_size(), vec2<f32>(1.0));
    let uv_q = clamp((floor(uv_t / step) + 0.5) * step, vec2<f32>(0.0), vec2<f32>(1.0));
    return select(mix(height_at(uv_q), h, morph), h, morph >= 1.0);
}

// The four skirt rings the grid's outer vertices may lie on.
fn skirt_edges(uv: vec2<f32>) -> u32 {
    var bits = 0u;
    if (uv.x < 0.0) { bits = bits | 1u; }
    if (uv.x > 1.0) { bits = bits | 2u; }
    if (uv.y < 0.0) { bits = bits | 4u; }
    if (uv.y > 1.0) { bits = bits | 8u; }
    return bits;
}

fn world_of(pos_xy: vec2<f32>, h: f32) -> vec4<f32> {
    let remap = tile.world_remap;
    return vec4<f32>(pos_xy.x * remap.x + remap.z, h * globals.spacing_h_exag_pad.z,
                     pos_xy.y * remap.y + remap.w, 1.0);
}

// Normal from central differences of the height field.
fn normal_from(left: f32, right: f32, down: f32, up: f32, texel: vec2<f32>) -> vec3<f32> {
    let spacing = max(globals.spacing_h_exag_pad.x, 1e-8);
    let exaggeration = globals.spacing_h_exag_pad.z;
    let step_x = max(spacing * texel.x, 1e-5);
    let step_z = max(spacing * texel.y, 1e-5);
    let gx = (right - left) * exaggeration / (2.0 * step_x);
    let gz = (up - down) * exaggeration / (2.0 * step_z);
    return normalize(vec3<f32>(-gx, 1.0, -gz));
}

fn base_color(height: f32) -> vec3<f32> {
    let range = max(globals.spacing_h_exag_pad.y, 1e-8);
    let t = clamp(0.5 + height / (2.0 * range), 0.0, 1.0);
    return sample_lut(t, globals.spacing_h_exag_pad.w);
}

fn finish(color: vec3<f32>, normal: vec3<f32>, world: vec4<f32>) -> FsOut {
    var lit = color / (vec3<f32>(1.0) + color);
    lit = pow(max(lit, vec3<f32>(0.0)), vec3<f32>(1.0 / 2.2));
    // Keeps the page table bound in the program; a no-op on the colour.
    if (arrayLength(&page_table) > 0u) {
        lit = lit + vec3<f32>(f32(page_table[0].slot) * 0.0);
    }
    var out: FsOut;
    out.color = vec4<f32>(lit, 1.0);
    let view_z = (globals.view * world).z;
    out.normal_depth = vec4<f32>(normal * 0.5 + vec3<f32>(0.5), max(-view_z, 0.0));
    return out;
}
