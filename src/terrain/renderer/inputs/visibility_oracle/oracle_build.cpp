#include "terrain/renderer/inputs/visibility_oracle/oracle_build.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/inputs/clipmap/clipmap_surface.hpp"
#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"
#include "terrain/renderer/inputs/clipmap/selection_space.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_geometry.hpp"
#include "foundation/util/json_text.hpp"

namespace qv::terrain::renderer {

namespace {

using foundation::math::Vec3;

// Every vertex of the clipmap as the vertex stage places it: folded onto
// the field, its height blended towards its morph target, curved and
// scaled, skirts hanging their own depth below (not past the field's edge,
// where no neighbouring ring has a crack to hide).
std::vector<Vec3> reconstruct_vertices(const terrain::params::TerrainParams& settings, const ClipmapGeometry& geometry,
                                       const OracleHeights& heights) {
    const ClipmapSurface surface(settings, heights.samples, heights.width, heights.height);
    std::vector<Vec3> vertices;
    vertices.reserve(geometry.mesh.vertices.size());
    for (std::size_t i = 0; i < geometry.mesh.vertices.size(); ++i) {
        const terrain::clipmap::ClipmapVertex& vertex = geometry.mesh.vertices[i];
        const ClipmapSurface::Placed placed = surface.place({vertex.position[0], vertex.position[1]});
        const terrain::clipmap::MorphTarget target =
            i < geometry.morph_targets.size() ? geometry.morph_targets[i] : terrain::clipmap::unmoved_morph_target(vertex);
        const float weight = vertex.morph_data[0];
        const float depth = std::isfinite(weight) ? -weight : geometry.skirt_allowance;
        const float drop = weight < 0.0f && placed.inside ? depth * std::abs(settings.z_scale) : 0.0f;
        vertices.push_back({placed.x, placed.y, surface.world_z(surface.raw_height(vertex, target)) - drop});
    }
    return vertices;
}

render::picking::VisibilityIdentity identity_of(std::uint32_t tile_record_id, std::uint32_t level, std::uint32_t triangle) {
    // Never background: the packed value is at least 1.
    return *render::picking::decode_visibility_id(render::picking::pack_visibility_id(tile_record_id, level, triangle));
}

// A run of the index list the frame draws: its triangles k = 0, 1, ...
// from `first_index` on, each seen as (tile_record, level, k).
struct DrawnRange {
    std::uint32_t first_index = 0;
    std::uint32_t triangle_count = 0;
    std::uint32_t tile_record = 0;
    std::uint32_t level = 0;
};

// The direct draw: the base mesh, drawn with the first tile record's
// identity at level 0.
Result<std::vector<DrawnRange>> base_mesh_range(const ClipmapGeometry& geometry) {
    if (geometry.base_index_count > geometry.mesh.indices.size())
        return unexpected(Error::render("clipmap fallback draw exceeds its index buffer"));
    const std::uint32_t tile_record = geometry.tiles.empty() ? 0u : geometry.tiles.front().tile_id;
    return std::vector<DrawnRange>{{0, geometry.base_index_count / 3, tile_record, 0}};
}

Result<std::vector<DrawnRange>> selected_tile_ranges(const ClipmapGeometry& geometry,
                                                     std::span<const terrain::clipmap::TileInfo> selected) {
    std::vector<DrawnRange> ranges;
    for (const terrain::clipmap::TileInfo& tile : selected) {
        const auto found = std::find_if(geometry.tiles.begin(), geometry.tiles.end(),
                                        [&](const terrain::clipmap::TileInfo& t) { return t.tile_id == tile.tile_id; });
        if (found == geometry.tiles.end()) continue;
        const std::uint64_t number =
            std::uint64_t(found - geometry.tiles.begin()) * geometry.variant_count + tile.selected_lod;
        if (number >= geometry.templates.size()) continue;
        const terrain::clipmap::IndirectDrawTemplate& draw = geometry.templates[number];
        // Templates and the index list are built together, so a range past
        // the list means the geometry itself is broken.
        if (std::uint64_t{draw.first_index} + draw.index_count > geometry.mesh.indices.size())
            return unexpected(Error::render("visibility oracle draw template leaves the index buffer"));
        ranges.push_back({draw.first_index, draw.index_count / 3, draw.tile_id, tile.selected_lod});
    }
    return ranges;
}

std::vector<OracleSourceTriangle> triangles_of(const ClipmapGeometry& geometry, std::span<const DrawnRange> ranges) {
    const std::vector<std::uint32_t>& indices = geometry.mesh.indices;
    std::size_t count = 0;
    for (const DrawnRange& range : ranges) count += range.triangle_count;
    std::vector<OracleSourceTriangle> triangles;
    triangles.reserve(count);
    for (const DrawnRange& range : ranges) {
        for (std::uint32_t k = 0; k < range.triangle_count; ++k) {
            const std::size_t first = std::size_t{range.first_index} + 3 * std::size_t{k};
            triangles.push_back({{indices[first], indices[first + 1], indices[first + 2]},
                                 identity_of(range.tile_record, range.level, k)});
        }
    }
    return triangles;
}

// The check rasterise_visibility_oracle makes of every corner, without
// placing a vertex or listing a triangle.
Result<void> check_drawn_corners(const ClipmapGeometry& geometry, std::span<const DrawnRange> ranges) {
    const std::vector<std::uint32_t>& indices = geometry.mesh.indices;
    const std::size_t vertex_count = geometry.mesh.vertices.size();
    for (const DrawnRange& range : ranges) {
        const std::size_t end = std::size_t{range.first_index} + 3 * std::size_t{range.triangle_count};
        for (std::size_t i = range.first_index; i < end; ++i)
            if (indices[i] >= vertex_count) return unexpected(visibility_oracle_index_error(indices[i]));
    }
    return {};
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted_pairs(std::span<const terrain::clipmap::TileInfo> tiles) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    pairs.reserve(tiles.size());
    for (const terrain::clipmap::TileInfo& tile : tiles) pairs.emplace_back(tile.tile_id, tile.selected_lod);
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

std::string pairs_json(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    foundation::util::json::ArrayWriter array;
    for (const auto& [tile, level] : pairs)
        array.item(foundation::util::json::ArrayWriter()
                       .item(foundation::util::json::unsigned_number(tile))
                       .item(foundation::util::json::unsigned_number(level))
                       .finish());
    return array.finish();
}

}  // namespace

std::string lod_comparison_json(std::span<const terrain::clipmap::TileInfo> submitted, std::span<const terrain::clipmap::TileInfo> cpu) {
    const auto submitted_pairs = sorted_pairs(submitted);
    const auto cpu_pairs = sorted_pairs(cpu);
    return foundation::util::json::ObjectWriter()
        .member("cpu_tiles", pairs_json(cpu_pairs))
        .member("submitted_equals_cpu", submitted_pairs == cpu_pairs ? "true" : "false")
        .member("submitted_tiles", pairs_json(submitted_pairs))
        .finish();
}

namespace {

// What the frame draws: the geometry, the view, the index ranges and the
// comparison of the tile selections; none when the frame keeps no oracle.
struct OracleDraw {
    const ClipmapGeometry* geometry = nullptr;
    terrain::params::TerrainCamera camera;
    std::vector<DrawnRange> ranges;
    std::string lod_comparison = "null";
};

Result<std::optional<OracleDraw>> frame_oracle_draw(const terrain::params::TerrainParams& settings,
                                                    const std::optional<TerrainGeometryProvider>& provider,
                                                    std::optional<std::span<const terrain::clipmap::TileInfo>> submitted_tiles) {
    using Drawn = std::optional<OracleDraw>;
    if (settings.shading != "visibility") return Drawn();
    if (settings.culling == "frustum" && !submitted_tiles) return Drawn();
    const ClipmapGeometry* geometry = provider ? std::get_if<ClipmapGeometry>(&*provider) : nullptr;
    if (!geometry) return Drawn();

    OracleDraw draw{geometry, terrain::params::build_camera_matrices(settings), {}, "null"};
    if (settings.culling == "none") {
        QV_TRY_ASSIGN(all, base_mesh_range(*geometry));
        draw.ranges = std::move(all);
    } else {
        // The same bounds the GPU selection tests tiles against.
        const auto [lower, upper] = selection_height_bounds(settings, *geometry);
        const terrain::params::TerrainCamera& camera = draw.camera;
        const LodSelectionResult cpu = cpu_lod_select(geometry->tiles, camera.proj * camera.view,
                                                      geometry->selection, camera.eye[0], camera.eye[1], lower, upper);
        if (submitted_tiles) draw.lod_comparison = lod_comparison_json(*submitted_tiles, cpu.tiles);
        QV_TRY_ASSIGN(drawn, selected_tile_ranges(*geometry, submitted_tiles ? *submitted_tiles
                                                                             : std::span<const terrain::clipmap::TileInfo>(cpu.tiles)));
        draw.ranges = std::move(drawn);
    }
    return Drawn(std::move(draw));
}

}  // namespace

Result<bool> check_cpu_visibility_oracle_frame(const terrain::params::TerrainParams& settings,
                                               const std::optional<TerrainGeometryProvider>& provider,
                                               std::optional<std::span<const terrain::clipmap::TileInfo>> submitted_tiles) {
    QV_TRY_ASSIGN(draw, frame_oracle_draw(settings, provider, submitted_tiles));
    if (!draw) return false;
    QV_TRY(check_drawn_corners(*draw->geometry, draw->ranges));
    return true;
}

Result<std::optional<CpuVisibilityOracle>> build_cpu_visibility_oracle(
    const terrain::params::TerrainParams& settings, const std::optional<TerrainGeometryProvider>& provider,
    OracleHeights heights, std::optional<std::span<const terrain::clipmap::TileInfo>> submitted_tiles) {
    using Built = std::optional<CpuVisibilityOracle>;
    QV_TRY_ASSIGN(draw, frame_oracle_draw(settings, provider, submitted_tiles));
    if (!draw) return Built();
    const ClipmapGeometry& geometry = *draw->geometry;
    const std::vector<Vec3> vertices = reconstruct_vertices(settings, geometry, heights);
    const std::vector<OracleSourceTriangle> triangles = triangles_of(geometry, draw->ranges);
    QV_TRY_ASSIGN(oracle, rasterise_visibility_oracle(vertices, triangles, draw->camera.view, draw->camera.proj,
                                                      settings.size_px[0], settings.size_px[1],
                                                      std::move(draw->lod_comparison)));
    return Built(std::move(oracle));
}

}  // namespace qv::terrain::renderer
