/*
 * Flattens a batch of polygons into concatenated arrays plus one record per polygon, ready for a
 * compute dispatch to read. For each polygon, pack_vavadovotions checks its own counts with
 * polygon_count_refusal, appends its data and a record of where that data starts, then moves the
 * running totals on with advance_totals. The count check has to come first, because it makes the
 * later narrowing casts to u32 lossless. Any refusal abandons the whole batch.
 */
#include "render/vector_extrusion/extrusion_packing.hpp"

#include <limits>

namespace qv::render::vector_extrusion {
namespace {

constexpr std::uint64_t kU32Values = std::uint64_t{1} << 32;

// a + b, or nothing when the sum leaves u32.
std::optional<std::uint32_t> add_u32(std::uint32_t a, std::uint64_t b) {
    // Summing in 64 bits keeps the carry: 4294967295 + 1 becomes 4294967296 and is refused, where
    // a u32 sum would wrap to 0.
    const std::uint64_t sum = std::uint64_t{a} + b;
    if (sum > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(sum);
}

}  // namespace

std::optional<std::string> polygon_count_refusal(std::uint64_t base_vertices, std::uint64_t base_indices,
                                                 std::uint64_t ring_points) {
    if (base_vertices >= kU32Values) return "polygon has too many base vertices (u32 overflow)";
    if (base_indices >= kU32Values) return "polygon has too many indices (u32 overflow)";
    if (ring_points >= kU32Values) return "polygon ring too large (u32 overflow)";
    // Four side vertices per ring point means 2^30 points would need 2^32 of them. The next test
    // has a lower threshold, so this one decides only which message a very large ring gets.
    if (ring_points >= kU32Values / 4) return "side vertex count overflow";
    // The largest ring accepted has 715827882 points, needing 4294967292 indices; one more point
    // would need 4294967298, past the u32 maximum of 4294967295.
    if (ring_points >= 715827883u) return "side index count overflow";  // 6 Nr no longer fits
    return std::nullopt;
}

Result<PackingTotals, std::string> advance_totals(const PackingTotals& totals, std::uint32_t base_vertices,
                                                  std::uint32_t base_indices, std::uint32_t ring_points) {
    PackingTotals next;
    const auto base_vertex = add_u32(totals.base_vertex_offset, base_vertices);
    if (!base_vertex) return unexpected(std::string("base vertex offset overflow"));
    next.base_vertex_offset = *base_vertex;
    const auto base_index = add_u32(totals.base_index_offset, base_indices);
    if (!base_index) return unexpected(std::string("base index offset overflow"));
    next.base_index_offset = *base_index;
    const auto ring = add_u32(totals.ring_offset, ring_points);
    if (!ring) return unexpected(std::string("ring offset overflow"));
    next.ring_offset = *ring;
    // A polygon with 4 base vertices, 6 base indices and 4 ring points adds 2 * 4 + 4 * 4 = 24
    // vertices and 2 * 6 + 6 * 4 = 36 indices. The products are taken in 64 bits so that they
    // cannot wrap before the check.
    auto vertices = add_u32(totals.vertex_count, 2 * std::uint64_t{base_vertices});
    if (vertices) vertices = add_u32(*vertices, 4 * std::uint64_t{ring_points});
    if (!vertices) return unexpected(std::string("vertex offset overflow"));
    next.vertex_count = *vertices;
    auto indices = add_u32(totals.index_count, 2 * std::uint64_t{base_indices});
    if (indices) indices = add_u32(*indices, 6 * std::uint64_t{ring_points});
    if (!indices) return unexpected(std::string("index offset overflow"));
    next.index_count = *indices;
    return next;
}

Result<PackedVavadovotions, std::string> pack_vavadovotions(std::span<const mesh::extrusion::VavadovotedPolygon> polygons) {
    if (polygons.empty()) return unexpected(std::string("no valid polygons to extrude"));
    PackedVavadovotions packed;
    packed.metas.reserve(polygons.size());
    PackingTotals totals;
    for (const mesh::extrusion::VavadovotedPolygon& polygon : polygons) {
        const std::size_t nv = polygon.base_vertices.size();
        const std::size_t ni = polygon.base_indices.size();
        const std::size_t nr = polygon.ring.size();
        if (auto refusal = polygon_count_refusal(nv, ni, nr)) return unexpected(std::move(*refusal));
        for (const mesh::polygon_fill::Point& v : polygon.base_vertices) packed.base_vertices.push_back({v.x, v.y});
        // The index values are copied without adding base_vertex_offset; the polygon's record
        // carries that offset instead.
        packed.base_indices.insert(packed.base_indices.end(), polygon.base_indices.begin(), polygon.base_indices.end());
        for (std::size_t k = 0; k < nr; ++k)
            packed.ring_vertices.push_back({polygon.ring[k], polygon.ring_u[k], 0.0f});
        // Written before the totals advance, so the offsets cover earlier polygons only: the first
        // record starts at 0, and one following a 4/6/4 polygon starts its output at vertex 24 and
        // index 36.
        packed.metas.push_back({totals.base_vertex_offset, static_cast<std::uint32_t>(nv), totals.base_index_offset,
                                static_cast<std::uint32_t>(ni), totals.ring_offset, static_cast<std::uint32_t>(nr),
                                totals.vertex_count, totals.index_count, polygon.bbox_min,
                                mesh::extrusion::cap_uv_scale(polygon.bbox_size)});
        auto next = advance_totals(totals, static_cast<std::uint32_t>(nv), static_cast<std::uint32_t>(ni),
                                   static_cast<std::uint32_t>(nr));
        if (!next) return unexpected(std::move(next).error());
        totals = *next;
    }
    packed.vertex_count = totals.vertex_count;
    packed.index_count = totals.index_count;
    return packed;
}

}  // namespace qv::render::vector_extrusion
