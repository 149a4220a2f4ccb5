// Level-of-detail variants of the clipmap tiles, their culling cells, the
// draw templates and the tile records that GPU level-of-detail selection
// works on. Tile 0 is the centre block, tile i the ring i - 1; variant 0 is
// the tile as the base mesh holds it, variant v is rebuilt at the tile's
// resolution shifted right by v. All variants share one vertex and one
// index list (indices absolute). On a flat clipmap no index run holds a
// triangle the vertex stage folds onto the field's rim with no area
// (rim_folding.hpp): draws, cells and records never see them; and the last
// tile's run of each level ends with that level's rim curtain
// (rim_curtain.hpp), drawn with it at the level every tile takes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "terrain/clipmap/config.hpp"
#include "terrain/clipmap/level.hpp"
#include "terrain/clipmap/morph_target.hpp"
#include "terrain/clipmap/seam.hpp"
#include "foundation/core/error.hpp"
#include "terrain/clipmap/lod_records.hpp"

namespace qv::terrain::renderer {

// A run of the shared vertex and index lists (first vertex, vertex count,
// first index, index count), as the mesh records its rings.
using MeshRun = terrain::clipmap::RingRange;

// Culling cells per variant under two-phase culling: a 32 x 32 grid over
// the variant's xy box.
inline constexpr std::uint32_t kCullingCellsPerSide = 32;
inline constexpr std::uint32_t kCullingCellCount = kCullingCellsPerSide * kCullingCellsPerSide;

struct ClipmapLodInputs {
    terrain::clipmap::ClipmapConfig config;
    float terrain_extent = 1.0f;  // max(terrain_span, 1)
    // The span the vertex stage places vertices over, max(terrain_span,
    // 0.001): tile boxes fold onto it as the drawn vertices do, and the
    // triangles it folds away leave the index runs.
    float placement_span = 1.0f;
    std::array<float, 2> render_center{0.0f, 0.0f};
    bool culling_cells = false;  // two-phase culling
    // A globe clipmap: the streaming runtime's level, whose frame every
    // variant is wrapped onto the sphere and re-expressed in, as its base
    // mesh already is; null for a flat clipmap.
    const terrain::clipmap::ClipmapLevel* globe_level = nullptr;
    // Globe records bound their heights by the clamp range scaled by
    // z_scale (the vertex stage lifts planetary vertices by h x z_scale).
    std::array<float, 2> height_range{0.0f, 0.0f};
    float z_scale = 1.0f;
    // A flat clipmap hangs a rim curtain (rim_curtain.hpp) at every level
    // of detail, over these samples along x and y (fewer than 2 on either
    // axis: none); with the height grid the frame draws only where its rim
    // rises above the chords, without it all along the rim.
    std::array<std::uint32_t, 2> rim_samples{0, 0};
    const terrain::clipmap::SeamHeightGrid* rim_heights = nullptr;
};

// The vertices of one level of detail's rim curtain (they end the last
// tile's run of that level) and their morph targets, in vertex order.
struct RimCurtainRun {
    std::uint32_t first_vertex = 0;
    std::vector<terrain::clipmap::MorphTarget> targets;
};

struct ClipmapLodGeometry {
    // The base mesh (lists, ring ranges) with every variant and cell run appended.
    terrain::clipmap::ClipmapMesh mesh;
    // The base mesh's index count (its folded triangles left out): a
    // direct draw draws this many indices.
    std::uint32_t base_index_count = 0;
    std::uint32_t variant_count = 1;  // max(ring_count, 1)
    // Per tile, per variant.
    std::vector<std::vector<MeshRun>> variants;
    std::vector<terrain::clipmap::TileInfo> tiles;
    // Tile-record-major: record t, level v at t * variant_count + v.
    std::vector<terrain::clipmap::IndirectDrawTemplate> templates;
    // One per level of detail that hangs a rim curtain.
    std::vector<RimCurtainRun> rim_curtains;
};

// The resolution of variant `v` of a tile whose native resolution is
// `native`: native >> v, or 2 when v >= 32 or that is below 3.
std::uint32_t lod_variant_resolution(std::uint32_t native, std::uint32_t v) noexcept;

// Builds the variants of every tile of a flat or globe base mesh, then the
// culling cells (when asked), the tile records and the draw templates.
// Variant failures read "clipmap LOD variant generation failed: " and the
// reason; a globe frame whose anchor has no direction fails with "globe tile
// visibility bounds failed: ECEF position magnitude is out of range".
Result<ClipmapLodGeometry> build_clipmap_lod_geometry(terrain::clipmap::ClipmapMesh base, const ClipmapLodInputs& inputs);

// The planetary bounds of one tile record: the box (local x, y extremes and
// the height range as z) around the globe frame's anchor, its centre (local
// coordinates) and the largest angle, seen from the planet's centre,
// between the centre and any corner of the box (at most pi).
struct GlobeRecordBounds {
    std::array<float, 3> center{0.0f, 0.0f, 0.0f};
    float angular_radius = 0.0f;
};
Result<GlobeRecordBounds> globe_record_bounds(const foundation::math::DVec3& anchor, std::array<float, 2> min_xy,
                                              std::array<float, 2> max_xy, std::array<float, 2> z_range);

}  // namespace qv::terrain::renderer
