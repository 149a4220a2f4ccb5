// The spike renderer's grid: heights from group 1 lift the vertices, the
// colour-map table of group 2 colours them by normalised height, and the ring
// of vertices outside [0, 1] in u or v becomes a skirt pulled straight down
// under the edge when that edge's bit is set. Streamed colour tiles (group 2's
// overlay mosaic) are draped over the lit ground where they are resident.
// Assembled behind the page table's hash, which the overlay lookup probes with.

struct Globals {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    sun_exposure: vec4<f32>,
    spacing_h_exag_pad: vec4<f32>,  // spacing, height range, exaggeration, palette row
    _pad_tail: vec4<f32>,           // lod morph, coarse factor, skirt depth, skirt mask
};

struct TileUniforms { world_remap: vec4<f32> };        // scale xy, offset zw of the height lookup
struct TileSlot { slot: vec4<u32> };
struct MosaicParams { inv_tiles: vec2<f32>, tiles: vec2<u32> };
struct OverlayParams {
    params: vec4<f32>,  // overlay on, overlay alpha, -, -
    slots: vec4<u32>,   // texels per tile side, slot columns, slot rows, finest resident lod
};

@group(0) @binding(0) var<uniform> globals: Globals;
@group(1) @binding(0) var height_tex: texture_2d<f32>;
@group(1) @binding(1) var height_samp: sampler;
@group(2) @binding(0) var lut_tex: texture_2d<f32>;
@group(2) @binding(1) var lut_samp: sampler;
@group(2) @binding(2) var overlay_tex: texture_2d<f32>;
@group(2) @binding(3) var overlay_samp: sampler;
// The overlay mosaic's page table: a 16-word header, then buckets of eight
// words (lod, x, y, -, slot x, slot y, -, -); an empty bucket's lod is all ones.
@group(2) @binding(4) var<storage, read> overlay_pages: array<u32>;
@group(2) @binding(5) var<uniform> overlay: OverlayParams;
@group(3) @binding(0) var<uniform> tile: TileUniforms;
@group(3) @binding(1) var<storage, read> page_table: array<u32>;
@group(3) @binding(2) var<uniform> tile_slot: TileSlot;
@group(3) @binding(3) var<uniform> mosaic: MosaicParams;

struct VsOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) height01: f32,
    @location(1) normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
};

// Height minimum is -half the range: the construction range is symmetric.
const HEIGHT_MIN_FRACTION: f32 = -0.5;

// The grid's tile sits in slot `tile_slot.slot.xy` of a mosaic of
// `mosaic.tiles` slots; a plain height texture is a mosaic of one slot.
fn height_at(uv: vec2<f32>) -> f32 {
    let lookup = clamp(uv * tile.world_remap.xy + tile.world_remap.zw, vec2<f32>(0.0), vec2<f32>(1.0));
    let in_mosaic = (vec2<f32>(tile_slot.slot.xy) + lookup) * mosaic.inv_tiles;
    return textureSampleLevel(height_tex, height_samp, in_mosaic, 0.0).r;
}

// Central differences of the height field, one texel apart.
fn surface_normal(uv: vec2<f32>, spacing: f32, exaggeration: f32) -> vec3<f32> {
    let texel = 1.0 / vec2<f32>(textureDimensions(height_tex)) / mosaic.inv_tiles;
    let dx = vec2<f32>(texel.x, 0.0);
    let dy = vec2<f32>(0.0, texel.y);
    let slope_x = (height_at(uv + dx) - height_at(uv - dx)) * exaggeration / (2.0 * texel.x * 3.0 * spacing);
    let slope_z = (height_at(uv + dy) - height_at(uv - dy)) * exaggeration / (2.0 * texel.y * 3.0 * spacing);
    return normalize(vec3<f32>(-slope_x, 1.0, -slope_z));
}

// Which enabled skirt edge (if any) a ring vertex lies beyond.
fn skirt_bit(uv: vec2<f32>) -> u32 {
    var bit = 0u;
    if (uv.x < 0.0) { bit = bit | 1u; }
    if (uv.x > 1.0) { bit = bit | 2u; }
    if (uv.y < 0.0) { bit = bit | 4u; }
    if (uv.y > 1.0) { bit = bit | 8u; }
    return bit;
}

@vertex
fn vs_main(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>) -> VsOut {
    let spacing = globals.spacing_h_exag_pad.x;
    let exaggeration = globals.spacing_h_exag_pad.z;
    let range = max(globals.spacing_h_exag_pad.y, 1e-6);
    let inside = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0));
    // Ring vertices sit on the edge they hang from; only their depth differs.
    let xy = clamp(pos, vec2<f32>(-1.5), vec2<f32>(1.5)) * spacing;
    let h = height_at(inside);
    var y = h * exaggeration;
    let bits = skirt_bit(uv);
    let mask = u32(globals._pad_tail.w);
    if (bits != 0u && (bits & mask) != 0u) {
        y = y - globals._pad_tail.z;
    }
    var out: VsOut;
    out.clip = globals.proj * globals.view * vec4<f32>(xy.x, y, xy.y, 1.0);
    out.height01 = clamp(h / range - HEIGHT_MIN_FRACTION, 0.0, 1.0);
    out.normal = surface_normal(inside, spacing, exaggeration);
    out.uv = inside;
    return out;
}

struct FsOut {
    @location(0) color: vec4<f32>,
    @location(1) normal: vec4<f32>,
};

const PAGE_HEADER_WORDS: u32 = 16u;
const PAGE_BUCKET_WORDS: u32 = 8u;
const PAGE_EMPTY: u32 = 0xFFFFFFFFu;
// Header words: 0 enabled, 2 bucket mask, 3 longest probe sequence.
const PAGE_HEADER_ENABLED: u32 = 0u;
const PAGE_HEADER_MASK: u32 = 2u;
const PAGE_HEADER_PROBES: u32 = 3u;
// Beyond 2^23 tiles per side f32 cannot tell the tiles apart.
const OVERLAY_MAX_LOD: u32 = 23u;

// An overlay setting as the branches and loops read it: the value itself,
// through a texture query the driver cannot fold. lavapipe recompiles a
// program at every draw, and keeps every copy, when the uniform values its
// branches and loop bounds depend on, put in as constants, cut away half of
// it; with the overlay off they would cut away all of overlay_at.
fn overlay_setting(value: u32) -> u32 {
    return select(value, 0u, textureNumLevels(overlay_tex) == 0u);
}

// The first word of the overlay table's bucket holding tile (lod, x, y), or
// -1 when that tile is not resident. The host publishes its longest probe
// sequence, which bounds the walk along the collision chain.
fn find_overlay_page(lod: u32, x: u32, y: u32, buckets: u32) -> i32 {
    let mask = min(overlay_pages[PAGE_HEADER_MASK], buckets - 1u);
    let probes = min(overlay_pages[PAGE_HEADER_PROBES], buckets);
    var bucket = height_page_hash(lod, x, y) & mask;
    for (var i = 0u; i < probes; i = i + 1u) {
        let base = PAGE_HEADER_WORDS + bucket * PAGE_BUCKET_WORDS;
        let entry_lod = overlay_pages[base];
        if (entry_lod == PAGE_EMPTY) {
            return -1;
        }
        if (entry_lod == lod && overlay_pages[base + 1u] == x && overlay_pages[base + 2u] == y) {
            return i32(base);
        }
        bucket = (bucket + 1u) & mask;
    }
    return -1;
}

// The colour of the finest resident overlay tile under grid point `uv`, or
// transparent where none is. The grid spans the tiling's root tile: tile
// (lod, x, y) covers u in [x, x + 1] / 2^lod and v in [y, y + 1] / 2^lod, and
// its texel row 0 lies at its smallest v, as the height tiles' rows do. The
// walk starts at the finest level any tile is resident at (the host keeps it
// in `overlay.slots.w`) and probes the table once per level towards the root,
// so a fragment's cost grows with the pyramid's depth, not the mosaic's size.
fn overlay_at(uv: vec2<f32>) -> vec4<f32> {
    if (overlay_setting(u32(overlay.params.x >= 0.5)) == 0u) {
        return vec4<f32>(0.0);
    }
    let words = arrayLength(&overlay_pages);
    if (words < PAGE_HEADER_WORDS + PAGE_BUCKET_WORDS || overlay_pages[PAGE_HEADER_ENABLED] == 0u) {
        return vec4<f32>(0.0);
    }
    let buckets = (words - PAGE_HEADER_WORDS) / PAGE_BUCKET_WORDS;
    var found = -1;
    var local = vec2<f32>(0.0);
    var lod = min(overlay_setting(overlay.slots.w), OVERLAY_MAX_LOD);
    loop {
        let side = f32(1u << lod);
        let at = uv * side;
        let cell = clamp(floor(at), vec2<f32>(0.0), vec2<f32>(side - 1.0));
        found = find_overlay_page(lod, u32(cell.x), u32(cell.y), buckets);
        if (found >= 0) {
            local = clamp(at - cell, vec2<f32>(0.0), vec2<f32>(1.0));
            break;
        }
        if (lod == 0u) {
            break;
        }
        lod = lod - 1u;
    }
    if (found < 0) {
        return vec4<f32>(0.0);
    }
    let slot = vec2<u32>(overlay_pages[u32(found) + 4u], overlay_pages[u32(found) + 5u]);
    // Half a texel inside the slot, so that filtering never reads a neighbour.
    let tile_px = f32(overlay.slots.x);
    let texel = vec2<f32>(slot) * tile_px + clamp(local * tile_px, vec2<f32>(0.5), vec2<f32>(tile_px - 0.5));
    return textureSampleLevel(overlay_tex, overlay_samp, texel / vec2<f32>(textureDimensions(overlay_tex)), 0.0);
}

@fragment
fn fs_main(in: VsOut) -> FsOut {
    let base = textureSampleLevel(lut_tex, lut_samp, vec2<f32>(in.height01, 0.5), 0.0).rgb;
    let sun = normalize(globals.sun_exposure.xyz);
    let diffuse = max(dot(normalize(in.normal), sun), 0.0);
    // A quarter ambient keeps faces turned from the sun readable.
    let lit = base * (0.25 + 0.75 * diffuse) * globals.sun_exposure.w;
    // The overlay lies over the lit ground, unlit, as a map drawn on it.
    let drape = overlay_at(in.uv);
    let shown = mix(lit, drape.rgb, clamp(overlay.params.y, 0.0, 1.0) * drape.a);
    var out: FsOut;
    out.color = vec4<f32>(shown, 1.0);
    out.normal = vec4<f32>(normalize(in.normal) * 0.5 + 0.5, 1.0);
    return out;
}
