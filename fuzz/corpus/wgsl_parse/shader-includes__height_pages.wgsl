// src/shaders/includes/height_pages.wgsl
// The streamed height field, as every program that displaces terrain reads
// it: the height streaming runtime's page table, its mosaic of resident
// tiles and their coverage. Every such program samples the same surface
// through these functions, so that the frame, its shadow casters and its
// layers all show the terrain the runtime made resident, whatever
// heightmap the render call handed in.
//
// The including program declares the three resources under its own
// bindings:
//   var<storage, read> height_page_table: HeightPageTable;
//   var height_atlas: texture_2d<f32>;
//   var height_coverage: texture_2d<f32>;
// Assembled after the determinism include and the page table's hash.

// A 64-byte header, then an open-addressing hash table of resident height
// tiles keyed by (lod, x, y). The runtime rebuilds it whenever residency
// changes; a table with `enabled` 0 (the disabled placeholder among them)
// leaves every height to the program's own height texture.
struct HeightPageTableHeader {
    enabled: u32,
    root_ready: u32,
    table_mask: u32,
    max_probe_count: u32,
    target_lod: u32,
    tile_resolution: u32,
    atlas_width: u32,
    atlas_height: u32,
    overview: vec4<f32>,    // u min, v min, u max, v max
    overview_valid: u32,
    globe: u32,             // 1: planetary tiles; the height texture is the regional overview
    overview_pad1: u32,
    overview_pad2: u32,
}

struct HeightPageTableEntry {
    lod: u32,               // 0xFFFFFFFF: empty bucket
    x: u32,
    y: u32,
    pad0: u32,
    sx: u32,                // mosaic slot column
    sy: u32,                // mosaic slot row
    slot: u32,
    pad1: u32,
}

struct HeightPageTable {
    header: HeightPageTableHeader,
    buckets: array<HeightPageTableEntry>,
}

const HEIGHT_PAGE_EMPTY: u32 = 0xFFFFFFFFu;
// The finest level a page lookup walks from; deeper pyramids than this are
// not streamed.
const HEIGHT_PAGE_MAX_LOD: u32 = 16u;

// Whether the bound table publishes resident tiles at all.
fn height_pages_enabled() -> bool {
    let header = height_page_table.header;
    return header.enabled != 0u && header.tile_resolution >= 2u;
}

// Whether the tiles are the globe's (planetary streaming). The program's
// height texture is then the regional overview over the header's overview
// rectangle (or, before any overview, a height field over the whole globe).
fn height_pages_globe() -> bool {
    return height_page_table.header.globe != 0u;
}

// Where on the height texture a planetary coordinate `uv` (longitude and
// latitude, the global tile scheme's) falls: inside the overview rectangle
// its place there; `inside` false past the rectangle, which no height
// texture covers.
struct OverviewPlace {
    uv: vec2<f32>,
    inside: bool,
}

fn regional_overview_place(uv: vec2<f32>) -> OverviewPlace {
    let header = height_page_table.header;
    if (header.overview_valid == 0u) {
        return OverviewPlace(uv, true);
    }
    let low = header.overview.xy;
    let size = max(header.overview.zw - low, vec2<f32>(1e-12));
    let local = (uv - low) / size;
    let inside = all(local >= vec2<f32>(0.0)) && all(local <= vec2<f32>(1.0));
    return OverviewPlace(clamp(local, vec2<f32>(0.0), vec2<f32>(1.0)), inside);
}

// The sample lattice of the streamed field, in samples per side: the tiles
// of the target level side by side, neighbours sharing their edge samples.
// Normals and the clipmap's morph lattice step on it, so that they follow
// the streamed data and not the size of whatever heightmap the frame was
// handed.
fn height_pages_lattice() -> vec2<f32> {
    let header = height_page_table.header;
    let tiles = f32(1u << min(header.target_lod, HEIGHT_PAGE_MAX_LOD));
    let cells = tiles * f32(max(header.tile_resolution, 2u) - 1u);
    return vec2<f32>(cells + 1.0);
}

// The texel a nearest lookup of a `size` texel grid takes at `uv`:
// floor(uv x size), clamped into the grid. Kernels that read the height
// field by nearest texel compute it here for their height texture and for
// the streamed lattice alike, so that both see the same samples.
fn nearest_lattice_texel(uv: vec2<f32>, size: vec2<f32>) -> vec2<f32> {
    let at = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)) * size;
    return clamp(floor(at), vec2<f32>(0.0), max(size - vec2<f32>(1.0), vec2<f32>(0.0)));
}

// The lattice point of the streamed field that nearest lookup takes at
// `uv`, as a coordinate for streamed_height.
fn height_pages_nearest_uv(uv: vec2<f32>) -> vec2<f32> {
    let size = height_pages_lattice();
    return nearest_lattice_texel(uv, size) / max(size - vec2<f32>(1.0), vec2<f32>(1.0));
}

// The bucket that holds tile (lod, x, y), or -1 when it is not resident.
// The table publishes its longest probe sequence, which bounds the loop.
fn find_height_page(lod: u32, x: u32, y: u32) -> i32 {
    let count = arrayLength(&height_page_table.buckets);
    if (count == 0u) {
        return -1;
    }
    let header = height_page_table.header;
    let mask = min(header.table_mask, count - 1u);
    let probes = min(header.max_probe_count, count);
    var bucket = height_page_hash(lod, x, y) & mask;
    for (var i = 0u; i < probes; i = i + 1u) {
        let entry = height_page_table.buckets[bucket];
        if (entry.lod == HEIGHT_PAGE_EMPTY) {
            return -1;
        }
        if (entry.lod == lod && entry.x == x && entry.y == y) {
            return i32(bucket);
        }
        bucket = (bucket + 1u) & mask;
    }
    return -1;
}

fn height_page_texel(tex: texture_2d<f32>, p: vec2<u32>) -> f32 {
    return textureLoad(tex, vec2<i32>(p), 0).r;
}

// Bilinear blend of the samples of one mosaic slot at `local` (0..1 across
// the tile). A tile's edge samples lie on the tile's edges, so neighbouring
// tiles share them and the blend never reads outside the slot.
fn bilinear_in_slot(tex: texture_2d<f32>, origin: vec2<u32>, resolution: u32, local: vec2<f32>) -> f32 {
    let last = f32(max(resolution, 2u) - 1u);
    let p = clamp(local, vec2<f32>(0.0), vec2<f32>(1.0)) * last;
    let base = min(floor(p), vec2<f32>(last - 1.0));
    let f = p - base;
    let i = origin + vec2<u32>(base);
    let h00 = height_page_texel(tex, i);
    let h10 = height_page_texel(tex, i + vec2<u32>(1u, 0u));
    let h01 = height_page_texel(tex, i + vec2<u32>(0u, 1u));
    let h11 = height_page_texel(tex, i + vec2<u32>(1u, 1u));
    return det_mix(det_mix(h00, h10, f.x), det_mix(h01, h11, f.x), f.y);
}

// A streamed height, and whether a resident tile served it.
struct StreamedHeight {
    height: f32,
    served: bool,
}

// The finest resident tile over `uv` serves the height: the target level's
// tile, else its nearest resident ancestor. A sample that no resident tile
// covers (or whose source holds no data there) is not served; the program
// then falls back to its own height texture.
fn streamed_height(uv: vec2<f32>) -> StreamedHeight {
    let header = height_page_table.header;
    let target_lod = min(header.target_lod, HEIGHT_PAGE_MAX_LOD);
    let at = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0));
    let tiles = f32(1u << target_lod);
    let finest = vec2<u32>(min(floor(at * tiles), vec2<f32>(tiles - 1.0)));
    let resolution = header.tile_resolution;
    for (var step = 0u; step <= target_lod; step = step + 1u) {
        let lod = target_lod - step;
        let tile = finest >> vec2<u32>(step);
        let bucket = find_height_page(lod, tile.x, tile.y);
        if (bucket < 0) {
            continue;
        }
        let entry = height_page_table.buckets[u32(bucket)];
        let origin = vec2<u32>(entry.sx, entry.sy) * resolution;
        let local = at * f32(1u << lod) - vec2<f32>(tile);
        // Samples without source data carry no height of their own.
        if (bilinear_in_slot(height_coverage, origin, resolution, local) > 0.0) {
            return StreamedHeight(bilinear_in_slot(height_atlas, origin, resolution, local), true);
        }
    }
    return StreamedHeight(0.0, false);
}
