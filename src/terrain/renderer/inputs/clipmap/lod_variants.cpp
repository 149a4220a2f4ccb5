#include "terrain/renderer/inputs/clipmap/lod_variants.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <variant>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/clipmap/ring.hpp"
#include "terrain/clipmap/skirts.hpp"
#include "terrain/clipmap/vertex_cache_order.hpp"
#include "terrain/renderer/inputs/clipmap/clipmap_morph.hpp"
#include "terrain/renderer/inputs/clipmap/flat_clipmap_shape.hpp"
#include "terrain/renderer/inputs/clipmap/rim_curtain.hpp"
#include "terrain/renderer/inputs/clipmap/rim_folding.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/parallel_chunks.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr float kMinCellExtent = 1.1920929e-07f;

Error variant_error(const std::string& reason) {
    return Error::render("clipmap LOD variant generation failed: " + reason);
}

// Ring k of a flat variant, at resolution r, with its skirts appended.
Result<terrain::clipmap::MeshPiece> flat_ring_variant(const ClipmapLodInputs& in, const FlatClipmapShape& shape,
                                             std::uint32_t k, std::uint32_t v, std::uint32_t r) {
    const RingBand band = shape.ring_band(k);
    auto ring = terrain::clipmap::make_ring_impl(k, r, false, band.inner, band.outer, in.render_center[0], in.render_center[1],
                                        in.terrain_extent, in.config.morph_range, shape.ring_cell(k, v));
    if (!ring) return unexpected(variant_error(ring.error().message()));
    auto skirts = terrain::clipmap::make_ring_skirts(ring->vertices, ring->indices, k);
    if (!skirts) return unexpected(variant_error(skirts.error().message()));
    ring->vertices.insert(ring->vertices.end(), skirts->vertices.begin(), skirts->vertices.end());
    ring->indices.insert(ring->indices.end(), skirts->indices.begin(), skirts->indices.end());
    terrain::clipmap::order_for_vertex_cache(*ring);
    return std::move(*ring);
}

// Ring k of a globe variant at resolution r and lattice level i + v (tile i
// = k + 1), its skirts appended (the outermost ring shows its outer edge
// against the sky and keeps none there), wrapped onto the sphere.
Result<terrain::clipmap::MeshPiece> globe_ring_variant(const ClipmapLodInputs& in, float base_cell, std::uint32_t k,
                                              std::uint32_t v, std::uint32_t r) {
    const terrain::clipmap::ClipmapConfig& c = in.config;
    auto bounds = terrain::clipmap::globe_ring_bounds(k, c.center_resolution, c.ring_resolution, base_cell);
    if (!bounds) return unexpected(variant_error(bounds.error().message()));
    auto lattice = terrain::clipmap::lod_variant_lattice_level(k, v);
    if (!lattice) return unexpected(variant_error(lattice.error().message()));
    const float cell = base_cell * std::ldexp(1.0f, static_cast<int>(k + 1 + v));
    auto ring = terrain::clipmap::make_ring_impl(k, r, true, bounds->inner, bounds->outer, 0.0f, 0.0f, in.terrain_extent,
                                        c.morph_range, cell);
    if (!ring) return unexpected(variant_error(ring.error().message()));
    auto skirts = terrain::clipmap::make_ring_skirts(ring->vertices, ring->indices, k);
    if (!skirts) return unexpected(variant_error(skirts.error().message()));
    if (k + 1 == c.ring_count)
        terrain::clipmap::drop_outer_boundary_skirts(ring->vertices, skirts->indices, bounds->outer,
                                            base_cell * std::ldexp(1.0f, static_cast<int>(k + 1)));
    ring->vertices.insert(ring->vertices.end(), skirts->vertices.begin(), skirts->vertices.end());
    ring->indices.insert(ring->indices.end(), skirts->indices.begin(), skirts->indices.end());
    terrain::clipmap::order_for_vertex_cache(*ring);
    auto rebased = in.globe_level->rebase_globe_vertices(ring->vertices);
    if (!rebased) return unexpected(variant_error(rebased.error().message()));
    return std::move(*ring);
}

MeshRun append_piece(terrain::clipmap::ClipmapMesh& mesh, const terrain::clipmap::MeshPiece& piece) {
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

void widen(XyBox& box, std::span<const terrain::clipmap::ClipmapVertex> vertices, std::span<const std::uint32_t> indices) {
    for (const std::uint32_t index : indices) {
        const auto& p = vertices[index].position;
        box.min_x = std::min(box.min_x, p[0]);
        box.max_x = std::max(box.max_x, p[0]);
        box.min_y = std::min(box.min_y, p[1]);
        box.max_y = std::max(box.max_y, p[1]);
    }
}

XyBox referenced_box(const terrain::clipmap::ClipmapMesh& mesh, std::span<const MeshRun> runs) {
    XyBox box;
    for (const MeshRun& run : runs)
        widen(box, mesh.vertices, std::span(mesh.indices).subspan(run.first_index, run.index_count));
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

// The culling cell of the triangle at `tri` by its centroid, in a grid
// over `box`.
std::uint32_t cell_of(std::span<const terrain::clipmap::ClipmapVertex> vertices, const std::uint32_t* tri, const XyBox& box) {
    const float extent_x = std::max(box.max_x - box.min_x, kMinCellExtent);
    const float extent_y = std::max(box.max_y - box.min_y, kMinCellExtent);
    const auto& a = vertices[tri[0]].position;
    const auto& b = vertices[tri[1]].position;
    const auto& c = vertices[tri[2]].position;
    const float cx = ((0.0f + a[0] + b[0]) + c[0]) / 3.0f;
    const float cy = ((0.0f + a[1] + b[1]) + c[1]) / 3.0f;
    return cell_coordinate(cx, box.min_x, extent_x) + kCullingCellsPerSide * cell_coordinate(cy, box.min_y, extent_y);
}

// What a variant's triangles, every one of them, make of its cells: the
// xy box they span and which cells they fall into (one cell, the variant
// itself, without culling cells). Taken before the triangles folded onto
// the rim leave its index run, so that the kept ones stay in the very
// cells, drawn in the very order, and at the level of detail its box
// picks, as they were with them; a cell only they filled draws nothing.
struct CellLayout {
    XyBox box;
    std::vector<bool> occupied;
};

CellLayout cell_layout(std::span<const terrain::clipmap::ClipmapVertex> vertices, std::span<const std::uint32_t> indices,
                       bool culling_cells) {
    CellLayout layout;
    widen(layout.box, vertices, indices);
    if (!culling_cells) {
        layout.occupied.assign(1, !indices.empty());
        return layout;
    }
    layout.occupied.assign(kCullingCellCount, false);
    for (std::size_t t = 0; t + 3 <= indices.size(); t += 3)
        layout.occupied[cell_of(vertices, &indices[t], layout.box)] = true;
    return layout;
}

// Cuts a variant's triangles into a 32 x 32 grid over the box of its
// layout by centroid and appends the cells' index runs to the shared
// index list.
std::vector<MeshRun> culling_cells(terrain::clipmap::ClipmapMesh& mesh, const MeshRun& variant, const CellLayout& layout) {
    std::vector<std::vector<std::uint32_t>> cells(kCullingCellCount);
    const std::uint32_t triangles = variant.index_count / 3;
    for (std::uint32_t t = 0; t < triangles; ++t) {
        const std::uint32_t* tri = &mesh.indices[variant.first_index + 3 * t];
        std::vector<std::uint32_t>& cell = cells[cell_of(mesh.vertices, tri, layout.box)];
        cell.insert(cell.end(), tri, tri + 3);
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

// The cells a piece's triangles fall into, in a grid over `layout`'s box
// (the one cell without culling cells), added to `cells`.
void note_cells(std::vector<bool>& cells, std::span<const terrain::clipmap::ClipmapVertex> vertices,
                std::span<const std::uint32_t> indices, const CellLayout& layout, bool culling_cells) {
    if (indices.size() < 3) return;
    if (!culling_cells) {
        cells.assign(1, true);
        return;
    }
    cells.resize(kCullingCellCount, false);
    for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) cells[cell_of(vertices, &indices[t], layout.box)] = true;
}

// The tile record of one cell: the xy box of everything any variant of the
// cell draws; no local heights (the selection then uses the global range).
// Its centre, from which the selection measures the distance that picks its
// level of detail, is its tile's: every cell of a tile then takes the same
// level, so that a ring is never drawn at two resolutions side by side
// (nothing would close the seam between them) and a culled frame draws the
// very triangles an unculled one draws.
terrain::clipmap::TileInfo cell_record(const terrain::clipmap::ClipmapMesh& mesh, std::span<const MeshRun> cell_per_variant,
                     const XyBox& tile_box, float placement_span, std::uint32_t tile_id, std::uint32_t selected_lod) {
    const XyBox box = placed_box(referenced_box(mesh, cell_per_variant), placement_span);
    terrain::clipmap::TileInfo record;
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

// The tile record of one cell of a globe clipmap: the xy box and the z
// extremes of everything any variant of the cell draws, its heights the z
// extremes widened by the scaled clamp range (the vertex stage lifts each
// vertex along its up by the height), and its planetary bounds.
Result<terrain::clipmap::TileInfo> globe_cell_record(const terrain::clipmap::ClipmapMesh& mesh, std::span<const MeshRun> cell_per_variant,
                                   const ClipmapLodInputs& in, const foundation::math::DVec3& anchor, std::uint32_t tile_id,
                                   std::uint32_t selected_lod) {
    const XyBox box = referenced_box(mesh, cell_per_variant);
    float min_z = std::numeric_limits<float>::infinity();
    float max_z = -std::numeric_limits<float>::infinity();
    for (const MeshRun& run : cell_per_variant) {
        for (std::uint32_t i = 0; i < run.index_count; ++i) {
            const float z = mesh.vertices[mesh.indices[run.first_index + i]].position[2];
            min_z = std::min(min_z, z);
            max_z = std::max(max_z, z);
        }
    }
    const float lo = in.height_range[0] * in.z_scale;
    const float hi = in.height_range[1] * in.z_scale;
    terrain::clipmap::TileInfo record;
    record.tile_id = tile_id;
    record.height_min = min_z + std::min(lo, hi);
    record.height_max = max_z + std::max(lo, hi);
    record.bounds_min = {box.min_x, box.min_y};
    record.bounds_max = {box.max_x, box.max_y};
    record.selected_lod = selected_lod;
    record.visible = 1;
    auto bounds = globe_record_bounds(anchor, record.bounds_min, record.bounds_max,
                                      {record.height_min, record.height_max});
    if (!bounds) return unexpected(std::move(bounds).error());
    record.camera_relative_center = bounds->center;
    record.angular_radius = bounds->angular_radius;
    return record;
}

}  // namespace

Result<GlobeRecordBounds> globe_record_bounds(const foundation::math::DVec3& anchor, std::array<float, 2> min_xy,
                                              std::array<float, 2> max_xy, std::array<float, 2> z_range) {
    const double length_sq = anchor[0] * anchor[0] + anchor[1] * anchor[1] + anchor[2] * anchor[2];
    const double length = std::sqrt(length_sq);
    if (!(length_sq > 0.0) || !std::isfinite(anchor[0]) || !std::isfinite(anchor[1]) || !std::isfinite(anchor[2]) ||
        !std::isfinite(length))
        return unexpected(Error::render("globe tile visibility bounds failed: ECEF position magnitude is out of range"));
    const foundation::math::DVec3 up{anchor[0] / length, anchor[1] / length, anchor[2] / length};
    const double lon = std::atan2(up[1], up[0]);
    const double lat = std::asin(std::clamp(up[2], -1.0, 1.0));
    const foundation::math::DVec3 east{-std::sin(lon), std::cos(lon), 0.0};
    const foundation::math::DVec3 north{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    const auto ecef = [&](double x, double y, double z) {
        return foundation::math::DVec3{anchor[0] + x * east[0] + y * north[0] + z * up[0],
                            anchor[1] + x * east[1] + y * north[1] + z * up[1],
                            anchor[2] + x * east[2] + y * north[2] + z * up[2]};
    };
    const auto direction = [](const foundation::math::DVec3& p) {
        const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        return foundation::math::DVec3{p[0] / n, p[1] / n, p[2] / n};
    };
    const double cx = (static_cast<double>(min_xy[0]) + max_xy[0]) / 2.0;
    const double cy = (static_cast<double>(min_xy[1]) + max_xy[1]) / 2.0;
    const double cz = (static_cast<double>(z_range[0]) + z_range[1]) / 2.0;
    const foundation::math::DVec3 centre = direction(ecef(cx, cy, cz));
    double widest = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        const foundation::math::DVec3 p = direction(ecef((corner & 1) ? max_xy[0] : min_xy[0], (corner & 2) ? max_xy[1] : min_xy[1],
                                              (corner & 4) ? z_range[1] : z_range[0]));
        const double dot = std::clamp(centre[0] * p[0] + centre[1] * p[1] + centre[2] * p[2], -1.0, 1.0);
        widest = std::max(widest, std::acos(dot));
    }
    GlobeRecordBounds out;
    out.center = {static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz)};
    out.angular_radius = static_cast<float>(std::min(widest, std::numbers::pi));
    return out;
}

std::uint32_t lod_variant_resolution(std::uint32_t native, std::uint32_t v) noexcept {
    if (v >= 32) return 2;
    const std::uint32_t r = native >> v;
    return r < 3 ? 2 : r;
}

namespace {

// What every step of the build reads.
struct LodBuild {
    const ClipmapLodInputs& in;
    FlatClipmapShape shape;
    std::size_t tile_count = 0;
    std::size_t last_tile = 0;
    std::size_t coarser = 0;  // variants besides the base level
    bool globe = false;
    const terrain::globe::GlobeFrame* frame = nullptr;
    // Flat vertices are placed over the placement span on both axes, by
    // identity instance transforms in direct and indirect draws alike;
    // globe vertices are never folded.
    std::array<float, 2> fold_span{};
    RimCurtainInputs curtain_inputs;
};

// A coarser variant's piece, with its cell layout taken before its folded
// triangles leave it.
struct VariantPiece {
    terrain::clipmap::MeshPiece piece;
    CellLayout layout;
};
using VariantPieces = std::vector<std::optional<Result<VariantPiece>>>;

LodBuild lod_build(const terrain::clipmap::ClipmapMesh& mesh, const ClipmapLodInputs& in, std::uint32_t variant_count) {
    LodBuild b{.in = in, .shape = FlatClipmapShape(in.config, in.terrain_extent, in.render_center)};
    b.tile_count = mesh.rings.size() + 1;
    b.last_tile = b.tile_count - 1;
    b.coarser = variant_count - 1;
    b.globe = in.globe_level != nullptr && in.globe_level->is_globe();
    b.frame = b.globe ? &std::get<terrain::clipmap::GlobeLevelFrame>(in.globe_level->frame()).globe_frame : nullptr;
    b.fold_span = {in.placement_span, in.placement_span};
    // Each level's rim curtain joins the last tile: its runs end the lists
    // they lie in, and it is drawn at the level every tile is drawn at.
    b.curtain_inputs = RimCurtainInputs{
        .placement_span = in.placement_span,
        .terrain_extent = in.terrain_extent,
        .ring_index = b.last_tile == 0 ? 0.0f : static_cast<float>(b.last_tile - 1)};
    b.curtain_inputs.samples = in.rim_samples;
    b.curtain_inputs.heights = in.rim_heights;
    return b;
}

// Tile i's variant v (at least 1).
Result<VariantPiece> make_variant(const LodBuild& b, std::size_t i, std::uint32_t v) {
    const ClipmapLodInputs& in = b.in;
    const std::uint32_t native = i == 0 ? in.config.center_resolution : in.config.ring_resolution;
    const std::uint32_t r = lod_variant_resolution(native, v);
    terrain::clipmap::MeshPiece piece;
    if (i == 0) {
        // A globe block lies around the focus, the planar origin.
        const std::array<float, 2> at = b.globe ? std::array<float, 2>{0.0f, 0.0f} : in.render_center;
        auto block = terrain::clipmap::make_center_block(r, at[0], at[1], b.shape.center_half_extent(), in.terrain_extent);
        if (!block) return unexpected(variant_error(block.error().message()));
        terrain::clipmap::order_for_vertex_cache(*block);
        if (b.globe) {
            auto rebased = in.globe_level->rebase_globe_vertices(block->vertices);
            if (!rebased) return unexpected(variant_error(rebased.error().message()));
        } else {
            set_center_morph_weights(block->vertices, b.shape);
        }
        piece = std::move(*block);
    } else if (b.globe) {
        QV_TRY_ASSIGN(ring, globe_ring_variant(in, b.shape.base_cell(), static_cast<std::uint32_t>(i - 1), v, r));
        piece = std::move(ring);
    } else {
        QV_TRY_ASSIGN(ring, flat_ring_variant(in, b.shape, static_cast<std::uint32_t>(i - 1), v, r));
        piece = std::move(ring);
    }
    VariantPiece made{.piece = std::move(piece), .layout = {}};
    made.layout = cell_layout(made.piece.vertices, made.piece.indices, in.culling_cells);
    if (!b.globe)
        made.piece.indices.resize(keep_drawable_triangles(made.piece.indices, made.piece.vertices, b.fold_span));
    return made;
}

// Every tile's coarser variants, made side by side and kept in tile and
// variant order, so the buffers do not depend on the threads.
VariantPieces make_variants(const LodBuild& b) {
    VariantPieces pieces(b.tile_count * b.coarser);
    foundation::util::parallel_chunks(pieces.size(), 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t job = begin; job < end; ++job)
            pieces[job].emplace(make_variant(b, job / b.coarser, static_cast<std::uint32_t>(job % b.coarser + 1)));
    });
    return pieces;
}

// The base level's curtain, when the last tile's run ends the buffers.
RimCurtain base_rim_curtain(const LodBuild& b, const terrain::clipmap::ClipmapMesh& mesh) {
    if (b.globe) return {};
    const MeshRun& last = b.last_tile == 0 ? mesh.center : mesh.rings.back();
    const bool at_end = std::size_t{last.first_vertex} + last.vertex_count == mesh.vertices.size() &&
                        std::size_t{last.first_index} + last.index_count == mesh.indices.size();
    if (!at_end) return {};
    const DrawnPiece drawn{mesh.vertices, mesh.indices};
    return rim_curtain(std::span(&drawn, 1), b.curtain_inputs);
}

// The coarser levels' curtains, each under the rim that level's pieces
// draw (made side by side), appended to the last tile's piece of it; the
// cells they fall into are noted in curtain_cells.
std::vector<std::optional<RimCurtainRun>> coarser_rim_curtains(const LodBuild& b, VariantPieces& pieces,
                                                               std::vector<bool>& curtain_cells) {
    const std::size_t coarser = b.coarser;
    std::vector<std::optional<RimCurtainRun>> runs(coarser);
    if (b.globe) return runs;
    std::vector<RimCurtain> curtains(coarser);
    foundation::util::parallel_chunks(coarser, 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end; ++v) {
            std::vector<DrawnPiece> drawn;
            for (std::size_t i = 0; i < b.tile_count; ++i) {
                const Result<VariantPiece>& made = *pieces[i * coarser + v];
                if (!made) return;  // its error is returned by the caller
                drawn.push_back({made->piece.vertices, made->piece.indices});
            }
            curtains[v] = rim_curtain(drawn, b.curtain_inputs);
        }
    });
    for (std::size_t v = 0; v < coarser; ++v) {
        RimCurtain& curtain = curtains[v];
        if (curtain.piece.indices.empty()) continue;
        VariantPiece& last = **pieces[b.last_tile * coarser + v];
        const auto offset = static_cast<std::uint32_t>(last.piece.vertices.size());
        const std::size_t first_index = last.piece.indices.size();
        last.piece.vertices.insert(last.piece.vertices.end(), curtain.piece.vertices.begin(),
                                   curtain.piece.vertices.end());
        for (const std::uint32_t index : curtain.piece.indices) last.piece.indices.push_back(index + offset);
        note_cells(curtain_cells, last.piece.vertices, std::span(last.piece.indices).subspan(first_index),
                   last.layout, b.in.culling_cells);
        runs[v] = RimCurtainRun{offset, std::move(curtain.targets)};
    }
    return runs;
}

// The room of every piece still to be appended, taken once.
void reserve_for_pieces(terrain::clipmap::ClipmapMesh& mesh, const RimCurtain& base_curtain, const VariantPieces& pieces) {
    std::size_t vertices_to_add = base_curtain.piece.vertices.size();
    std::size_t indices_to_add = base_curtain.piece.indices.size();
    for (const std::optional<Result<VariantPiece>>& made : pieces) {
        if (!*made) continue;
        vertices_to_add += (*made)->piece.vertices.size();
        indices_to_add += (*made)->piece.indices.size();
    }
    mesh.vertices.reserve(mesh.vertices.size() + vertices_to_add);
    mesh.indices.reserve(mesh.indices.size() + indices_to_add);
}

// The base curtain joins the last tile's base run.
void append_base_curtain(const LodBuild& b, RimCurtain& base_curtain, CellLayout& last_base_layout,
                         std::vector<bool>& curtain_cells, ClipmapLodGeometry& out) {
    if (base_curtain.piece.indices.empty()) return;
    terrain::clipmap::ClipmapMesh& mesh = out.mesh;
    const MeshRun added = append_piece(mesh, base_curtain.piece);
    MeshRun& last = b.last_tile == 0 ? mesh.center : mesh.rings.back();
    last.vertex_count += added.vertex_count;
    last.index_count += added.index_count;
    note_cells(curtain_cells, mesh.vertices, std::span(mesh.indices).subspan(added.first_index), last_base_layout,
               b.in.culling_cells);
    out.rim_curtains.push_back({added.first_vertex, std::move(base_curtain.targets)});
    base_curtain.piece = {};
}

// Every tile's variants appended after the base levels, in tile and
// variant order, with the coarser curtains' runs rebased onto the buffers.
Result<void> append_variants(const LodBuild& b, VariantPieces& pieces,
                             std::vector<std::optional<RimCurtainRun>>& coarser_curtains,
                             std::vector<std::vector<CellLayout>>& layouts, ClipmapLodGeometry& out) {
    terrain::clipmap::ClipmapMesh& mesh = out.mesh;
    out.variants.resize(b.tile_count);
    for (std::size_t i = 0; i < b.tile_count; ++i) {
        std::vector<MeshRun>& variants = out.variants[i];
        variants.push_back(i == 0 ? mesh.center : mesh.rings[i - 1]);
        for (std::size_t v = 0; v < b.coarser; ++v) {
            Result<VariantPiece>& made = *pieces[i * b.coarser + v];
            if (!made) return unexpected(std::move(made).error());
            layouts[i].push_back(std::move(made->layout));
            variants.push_back(append_piece(mesh, made->piece));
            made->piece = {};
            if (i == b.last_tile && coarser_curtains[v]) {
                coarser_curtains[v]->first_vertex += variants.back().first_vertex;
                out.rim_curtains.push_back(std::move(*coarser_curtains[v]));
            }
        }
    }
    return {};
}

// Per variant of one tile: its cells (one cell, the variant itself,
// without culling cells).
std::vector<std::vector<MeshRun>> variant_cells(const ClipmapLodInputs& in, const std::vector<CellLayout>& layouts,
                                                const std::vector<MeshRun>& variants, terrain::clipmap::ClipmapMesh& mesh) {
    std::vector<std::vector<MeshRun>> cells;
    cells.reserve(variants.size());
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const MeshRun& variant = variants[v];
        cells.push_back(in.culling_cells ? culling_cells(mesh, variant, layouts[v]) : std::vector<MeshRun>{variant});
    }
    return cells;
}

// The tile records and their draw templates: one record per occupied cell
// of each tile's base level.
Result<void> emit_tile_records(const LodBuild& b, const std::vector<std::vector<CellLayout>>& layouts,
                               ClipmapLodGeometry& out) {
    const ClipmapLodInputs& in = b.in;
    terrain::clipmap::ClipmapMesh& mesh = out.mesh;
    // The first record left out because it draws nothing, kept should every
    // record be left out (a clipmap wholly past the rim): the selection's
    // buffers hold at least one record, which then draws nothing.
    std::optional<terrain::clipmap::TileInfo> spare_record;
    std::vector<terrain::clipmap::IndirectDrawTemplate> spare_templates;
    for (std::size_t i = 0; i < b.tile_count; ++i) {
        const std::vector<std::vector<MeshRun>> cells = variant_cells(in, layouts[i], out.variants[i], mesh);
        const std::uint32_t selected_lod = i == 0 ? 0u : static_cast<std::uint32_t>(i - 1);
        const XyBox& tile_box = layouts[i][0].box;
        std::vector<MeshRun> cell_per_variant(out.variant_count);
        for (std::size_t c = 0; c < cells[0].size(); ++c) {
            // An empty cell of a variant draws variant 0's instead; one
            // whose every triangle folded onto the rim draws nothing, and a
            // record all of whose levels draw nothing is left out.
            if (!layouts[i][0].occupied[c]) continue;
            bool draws = false;
            for (std::uint32_t v = 0; v < out.variant_count; ++v) {
                cell_per_variant[v] = layouts[i][v].occupied[c] ? cells[v][c] : cells[0][c];
                draws = draws || cell_per_variant[v].index_count > 0;
            }
            const std::uint32_t tile_id =
                terrain::clipmap::pack_tile_record_id(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(c));
            if (!draws) {
                if (!spare_record && !b.frame) {
                    spare_record = cell_record(mesh, cell_per_variant, tile_box, in.placement_span, tile_id,
                                               selected_lod);
                    const XyBox box = placed_box(tile_box, in.placement_span);
                    spare_record->bounds_min = {box.min_x, box.min_y};
                    spare_record->bounds_max = {box.max_x, box.max_y};
                    for (const MeshRun& run : cell_per_variant)
                        spare_templates.push_back({run.index_count, run.first_index, 0, tile_id});
                }
                continue;
            }
            if (b.frame) {
                QV_TRY_ASSIGN(record, globe_cell_record(mesh, cell_per_variant, in, b.frame->anchor, tile_id,
                                                        selected_lod));
                out.tiles.push_back(record);
            } else {
                out.tiles.push_back(
                    cell_record(mesh, cell_per_variant, tile_box, in.placement_span, tile_id, selected_lod));
            }
            for (const MeshRun& run : cell_per_variant)
                out.templates.push_back({run.index_count, run.first_index, 0, tile_id});
        }
    }
    if (out.tiles.empty() && spare_record) {
        out.tiles.push_back(*spare_record);
        out.templates = std::move(spare_templates);
    }
    return {};
}

}  // namespace

Result<ClipmapLodGeometry> build_clipmap_lod_geometry(terrain::clipmap::ClipmapMesh base, const ClipmapLodInputs& in) {
    ClipmapLodGeometry out;
    out.variant_count = std::max(in.config.ring_count, 1u);
    out.mesh = std::move(base);
    terrain::clipmap::ClipmapMesh& mesh = out.mesh;
    const LodBuild b = lod_build(mesh, in, out.variant_count);

    // Per tile, per variant, as all its triangles lay them out (the base
    // levels' side by side).
    std::vector<std::vector<CellLayout>> layouts(b.tile_count);
    foundation::util::parallel_chunks(b.tile_count, 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const MeshRun& run = i == 0 ? mesh.center : mesh.rings[i - 1];
            const auto indices = std::span(mesh.indices).subspan(run.first_index, run.index_count);
            layouts[i].push_back(cell_layout(mesh.vertices, indices, in.culling_cells));
        }
    });
    if (!b.globe) drop_folded_triangles(mesh, b.fold_span);

    // The cells any level's curtain falls into: every level of the last
    // tile draws its own there, so none draws the base level's instead.
    std::vector<bool> curtain_cells;
    // The base level's, appended once the lists have their room.
    RimCurtain base_curtain = base_rim_curtain(b, mesh);
    VariantPieces pieces = make_variants(b);
    std::vector<std::optional<RimCurtainRun>> coarser_curtains = coarser_rim_curtains(b, pieces, curtain_cells);

    reserve_for_pieces(mesh, base_curtain, pieces);
    append_base_curtain(b, base_curtain, layouts[b.last_tile][0], curtain_cells, out);
    out.base_index_count = static_cast<std::uint32_t>(mesh.indices.size());
    QV_TRY(append_variants(b, pieces, coarser_curtains, layouts, out));
    for (std::size_t c = 0; c < curtain_cells.size(); ++c) {
        if (!curtain_cells[c]) continue;
        for (CellLayout& layout : layouts[b.last_tile])
            if (c < layout.occupied.size()) layout.occupied[c] = true;
    }
    QV_TRY(emit_tile_records(b, layouts, out));
    return out;
}

}  // namespace qv::terrain::renderer
