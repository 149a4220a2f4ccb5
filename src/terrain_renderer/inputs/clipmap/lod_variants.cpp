#include "terrain_renderer/inputs/clipmap/lod_variants.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "clipmap/ring.hpp"
#include "clipmap/skirts.hpp"
#include "terrain_renderer/inputs/clipmap/clipmap_morph.hpp"
#include "terrain_renderer/inputs/clipmap/flat_clipmap_shape.hpp"
#include "terrain_renderer/base/try_assign.hpp"

namespace qv::terrain_renderer {

namespace {

constexpr float kMinCellExtent = 1.1920929e-07f;

Error variant_error(const std::string& reason) {
    return Error::render("clipmap LOD variant generation failed: " + reason);
}

// Ring k of a flat variant, at resolution r, with its skirts appended.
Result<clipmap::MeshPiece> flat_ring_variant(const ClipmapLodInputs& in, const FlatClipmapShape& shape,
                                             std::uint32_t k, std::uint32_t v, std::uint32_t r) {
    const RingBand band = shape.ring_band(k);
    auto ring = clipmap::make_ring_impl(k, r, false, band.inner, band.outer, in.render_center[0], in.render_center[1],
                                        in.terrain_extent, in.config.morph_range, shape.ring_cell(k, v));
    if (!ring) return unexpected(variant_error(ring.error().message()));
    auto skirts = clipmap::make_ring_skirts(ring->vertices, ring->indices, k);
    if (!skirts) return unexpected(variant_error(skirts.error().message()));
    ring->vertices.insert(ring->vertices.end(), skirts->vertices.begin(), skirts->vertices.end());
    ring->indices.insert(ring->indices.end(), skirts->indices.begin(), skirts->indices.end());
    return std::move(*ring);
}

MeshRun append_piece(clipmap::ClipmapMesh& mesh, const clipmap::MeshPiece& piece) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    const MeshRun run{base, static_cast<std::uint32_t>(piece.vertices.size()),
                      static_cast<std::uint32_t>(mesh.indices.size()),
                      static_cast<std::uint32_t>(piece.indices.size())};
    mesh.vertices.insert(mesh.vertices.end(), piece.vertices.begin(), piece.vertices.end());
    mesh.indices.reserve(mesh.indices.size() + piece.indices.size());
    for (const std::uint32_t index : piece.indices) mesh.indices.push_back(index + base);
    return run;
}

// The xy box of the vertices the runs' indices reference (empty: +inf..-inf).
struct XyBox {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();
};

XyBox referenced_box(const clipmap::ClipmapMesh& mesh, std::span<const MeshRun> runs) {
    XyBox box;
    for (const MeshRun& run : runs) {
        for (std::uint32_t i = 0; i < run.index_count; ++i) {
            const auto& p = mesh.vertices[mesh.indices[run.first_index + i]].position;
            box.min_x = std::min(box.min_x, p[0]);
            box.max_x = std::max(box.max_x, p[0]);
            box.min_y = std::min(box.min_y, p[1]);
            box.max_y = std::max(box.max_y, p[1]);
        }
    }
    return box;
}

// The box as the vertex stage draws it: vertices past the height field
// fold onto its edge, so a cell lying wholly past it draws (a sliver) on
// that edge and must be culled as being there. Clamping the corners gives
// the box of the clamped points.
XyBox placed_box(XyBox box, float span) {
    const float half = span * 0.5f;
    const auto fold = [&](float& v) { v = std::clamp(v, -half, half); };
    if (box.min_x > box.max_x || box.min_y > box.max_y) return box;  // empty: no triangles
    fold(box.min_x);
    fold(box.max_x);
    fold(box.min_y);
    fold(box.max_y);
    return box;
}

std::uint32_t cell_coordinate(float value, float min, float extent) noexcept {
    const float scaled = std::floor((value - min) / extent * static_cast<float>(kCullingCellsPerSide));
    if (!(scaled > 0.0f)) return 0;  // NaN and negatives
    return std::min(static_cast<std::uint32_t>(std::min(scaled, 1e9f)), kCullingCellsPerSide - 1);
}

// Cuts a variant's triangles into a 32 x 32 grid over its xy box by
// centroid and appends the cells' index runs to the shared index list.
std::vector<MeshRun> culling_cells(clipmap::ClipmapMesh& mesh, const MeshRun& variant) {
    std::vector<std::vector<std::uint32_t>> cells(kCullingCellCount);
    const std::uint32_t triangles = variant.index_count / 3;
    if (variant.index_count > 0) {
        const XyBox box = referenced_box(mesh, {&variant, 1});
        const float extent_x = std::max(box.max_x - box.min_x, kMinCellExtent);
        const float extent_y = std::max(box.max_y - box.min_y, kMinCellExtent);
        for (std::uint32_t t = 0; t < triangles; ++t) {
            const std::uint32_t* tri = &mesh.indices[variant.first_index + 3 * t];
            const auto& a = mesh.vertices[tri[0]].position;
            const auto& b = mesh.vertices[tri[1]].position;
            const auto& c = mesh.vertices[tri[2]].position;
            const float cx = ((0.0f + a[0] + b[0]) + c[0]) / 3.0f;
            const float cy = ((0.0f + a[1] + b[1]) + c[1]) / 3.0f;
            const std::uint32_t bx = cell_coordinate(cx, box.min_x, extent_x);
            const std::uint32_t by = cell_coordinate(cy, box.min_y, extent_y);
            std::vector<std::uint32_t>& cell = cells[bx + kCullingCellsPerSide * by];
            cell.insert(cell.end(), tri, tri + 3);
        }
    }
    std::vector<MeshRun> runs;
    runs.reserve(kCullingCellCount);
    for (const std::vector<std::uint32_t>& cell : cells) {
        runs.push_back({variant.first_vertex, variant.vertex_count, static_cast<std::uint32_t>(mesh.indices.size()),
                        static_cast<std::uint32_t>(cell.size())});
        mesh.indices.insert(mesh.indices.end(), cell.begin(), cell.end());
    }
    return runs;
}

// The tile record of one cell: the xy box of everything any variant of the
// cell draws; no local heights (the selection then uses the global range).
// Its centre, from which the selection measures the distance that picks its
// level of detail, is its tile's: every cell of a tile then takes the same
// level, so that a ring is never drawn at two resolutions side by side
// (nothing would close the seam between them) and a culled frame draws the
// very triangles an unculled one draws.
TileInfo cell_record(const clipmap::ClipmapMesh& mesh, std::span<const MeshRun> cell_per_variant,
                     const XyBox& tile_box, float placement_span, std::uint32_t tile_id, std::uint32_t selected_lod) {
    const XyBox box = placed_box(referenced_box(mesh, cell_per_variant), placement_span);
    TileInfo record;
    record.tile_id = tile_id;
    record.height_min = std::numeric_limits<float>::infinity();
    record.height_max = -std::numeric_limits<float>::infinity();
    record.bounds_min = {box.min_x, box.min_y};
    record.bounds_max = {box.max_x, box.max_y};
    record.selected_lod = selected_lod;
    record.visible = 1;
    record.camera_relative_center = {(tile_box.min_x + tile_box.max_x) / 2.0f,
                                     (tile_box.min_y + tile_box.max_y) / 2.0f, 0.0f};
    return record;
}

}  // namespace

std::uint32_t lod_variant_resolution(std::uint32_t native, std::uint32_t v) noexcept {
    if (v >= 32) return 2;
    const std::uint32_t r = native >> v;
    return r < 3 ? 2 : r;
}

Result<ClipmapLodGeometry> build_clipmap_lod_geometry(clipmap::ClipmapMesh base, const ClipmapLodInputs& in) {
    ClipmapLodGeometry out;
    out.base_index_count = static_cast<std::uint32_t>(base.indices.size());
    out.variant_count = std::max(in.config.ring_count, 1u);
    out.mesh = std::move(base);
    clipmap::ClipmapMesh& mesh = out.mesh;

    const std::uint32_t C = in.config.center_resolution;
    const FlatClipmapShape shape(in.config, in.terrain_extent, in.render_center);
    const float h0 = shape.center_half_extent();
    const std::size_t tile_count = mesh.rings.size() + 1;

    out.variants.resize(tile_count);
    for (std::size_t i = 0; i < tile_count; ++i) {
        std::vector<MeshRun>& variants = out.variants[i];
        variants.push_back(i == 0 ? mesh.center : mesh.rings[i - 1]);
        const std::uint32_t native = i == 0 ? C : in.config.ring_resolution;
        for (std::uint32_t v = 1; v < out.variant_count; ++v) {
            const std::uint32_t r = lod_variant_resolution(native, v);
            if (i == 0) {
                auto block = clipmap::make_center_block(r, in.render_center[0], in.render_center[1], h0,
                                                        in.terrain_extent);
                if (!block) return unexpected(variant_error(block.error().message()));
                set_center_morph_weights(block->vertices, shape);
                variants.push_back(append_piece(mesh, *block));
            } else {
                QV_TRY_ASSIGN(ring, flat_ring_variant(in, shape, static_cast<std::uint32_t>(i - 1), v, r));
                variants.push_back(append_piece(mesh, ring));
            }
        }
    }

    // Per tile, per variant: the cells (one cell, the variant itself, without culling cells).
    for (std::size_t i = 0; i < tile_count; ++i) {
        std::vector<std::vector<MeshRun>> cells;
        cells.reserve(out.variants[i].size());
        for (const MeshRun& variant : out.variants[i])
            cells.push_back(in.culling_cells ? culling_cells(mesh, variant) : std::vector<MeshRun>{variant});
        const std::uint32_t selected_lod = i == 0 ? 0u : static_cast<std::uint32_t>(i - 1);
        const XyBox tile_box = referenced_box(mesh, {&out.variants[i][0], 1});
        std::vector<MeshRun> cell_per_variant(out.variant_count);
        for (std::size_t c = 0; c < cells[0].size(); ++c) {
            if (cells[0][c].index_count == 0) continue;
            for (std::uint32_t v = 0; v < out.variant_count; ++v)
                cell_per_variant[v] = cells[v][c].index_count == 0 ? cells[0][c] : cells[v][c];
            const std::uint32_t tile_id =
                pack_tile_record_id(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(c));
            out.tiles.push_back(
                cell_record(mesh, cell_per_variant, tile_box, in.placement_span, tile_id, selected_lod));
            for (const MeshRun& run : cell_per_variant)
                out.templates.push_back({run.index_count, run.first_index, 0, tile_id});
        }
    }
    mesh.triangle_count = static_cast<std::uint32_t>(mesh.indices.size() / 3);
    return out;
}

}  // namespace qv::terrain_renderer
