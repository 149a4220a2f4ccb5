// Ready polygons packed into the GPU extrusion's input records: per polygon
// its offsets into the concatenated base vertices, base indices and ring
// points, and into the shared outputs, with every count checked to fit the
// records' u32 words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "mesh/extrusion/vavadovoted_polygon.hpp"

namespace qv::render::vector_extrusion {

// 48 bytes, as the shader reads it.
struct PolygonMeta {
    std::uint32_t base_vertex_offset;
    std::uint32_t base_vertex_count;
    std::uint32_t base_index_offset;
    std::uint32_t base_index_count;
    std::uint32_t ring_offset;
    std::uint32_t ring_count;
    std::uint32_t output_vertex_offset;
    std::uint32_t output_index_offset;
    std::array<float, 2> bbox_min;
    std::array<float, 2> bbox_scale;  // the caps' uv scale
};
static_assert(sizeof(PolygonMeta) == 48);

// 16 bytes: a ring point with its perimeter parameter.
struct RingVertexPacked {
    std::array<float, 2> position;
    float u_coord;
    float pad;
};
static_assert(sizeof(RingVertexPacked) == 16);

// Where the next polygon starts, and what the outputs need so far.
struct PackingTotals {
    std::uint32_t base_vertex_offset = 0;
    std::uint32_t base_index_offset = 0;
    std::uint32_t ring_offset = 0;
    std::uint32_t vertex_count = 0;  // V
    std::uint32_t index_count = 0;   // I
};

struct PackedVavadovotions {
    std::vector<PolygonMeta> metas;
    std::vector<std::array<float, 2>> base_vertices;
    std::vector<std::uint32_t> base_indices;
    std::vector<RingVertexPacked> ring_vertices;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
};

// A polygon whose counts the records cannot hold: "polygon has too many
// base vertices (u32 overflow)", "polygon has too many indices (u32
// overflow)", "polygon ring too large (u32 overflow)", "side vertex count
// overflow" (4 Nr beyond u32) or "side index count overflow" (6 Nr), the
// first that applies; nothing when they fit.
std::optional<std::string> polygon_count_refusal(std::uint64_t base_vertices, std::uint64_t base_indices,
                                                 std::uint64_t ring_points);

// The totals after one more polygon of these counts (which passed
// polygon_count_refusal), or "base vertex offset overflow", "base index
// offset overflow", "ring offset overflow", "vertex offset overflow" or
// "index offset overflow".
Result<PackingTotals, std::string> advance_totals(const PackingTotals& totals, std::uint32_t base_vertices,
                                                  std::uint32_t base_indices, std::uint32_t ring_points);

// In polygon order; "no valid polygons to extrude" for none, or the first
// refusal of the two checks above.
Result<PackedVavadovotions, std::string> pack_vavadovotions(std::span<const mesh::extrusion::VavadovotedPolygon> polygons);

}  // namespace qv::render::vector_extrusion
