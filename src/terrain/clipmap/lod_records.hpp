// The records the clipmap geometry hands to level-of-detail selection: one
// tile record per drawable unit (a clipmap tile, or one culling cell of it)
// and, per tile record and level of detail, the index range to draw. Byte
// images of the selection shader's structs.
#pragma once

#include <array>
#include <cstdint>

namespace qv::terrain::clipmap {

// Identity of a tile record, as the draw instances carry it to the
// visibility buffer: the clipmap tile (0 the centre block, i the ring
// i - 1) in bits 10 to 14, the culling cell (0 without culling cells) in
// bits 0 to 9. Every record of a frame has its own identity, for every ring
// count (at most 32 tiles) and with 1024 culling cells per tile.
inline constexpr std::uint32_t kTileRecordCellBits = 10;
inline constexpr std::uint32_t kTileRecordCellMask = (1u << kTileRecordCellBits) - 1u;
constexpr std::uint32_t pack_tile_record_id(std::uint32_t tile, std::uint32_t cell) noexcept {
    return ((tile & 31u) << kTileRecordCellBits) | (cell & kTileRecordCellMask);
}

struct TileInfo {
    std::uint32_t tile_id = 0;
    float height_min = 0.0f;
    std::array<float, 2> bounds_min{0.0f, 0.0f};
    std::array<float, 2> bounds_max{0.0f, 0.0f};
    float distance = 0.0f;
    std::uint32_t selected_lod = 0;
    std::uint32_t visible = 1;
    float height_max = 0.0f;
    std::array<float, 3> camera_relative_center{0.0f, 0.0f, 0.0f};
    float angular_radius = 0.0f;
};
static_assert(sizeof(TileInfo) == 56, "TileInfo is the selection shader's 56-byte tile record");

// Indices are absolute in the shared index buffer, so base_vertex is 0.
struct IndirectDrawTemplate {
    std::uint32_t index_count = 0;
    std::uint32_t first_index = 0;
    std::int32_t base_vertex = 0;
    std::uint32_t tile_id = 0;

    bool operator==(const IndirectDrawTemplate&) const = default;
};
static_assert(sizeof(IndirectDrawTemplate) == 16, "IndirectDrawTemplate is the 16-byte draw template");

// What level-of-detail selection is configured with for a geometry.
struct LodSelectionConfig {
    // Largest projected error, in pixels, a variant may have.
    float pixel_error_budget = 2.0f;
    std::uint32_t viewport_width = 0;
    std::uint32_t viewport_height = 0;
    float fov_y = 0.0f;  // radians
    // Variants are 0 ... max_lod; variant L has 2^L times variant 0's error.
    std::uint32_t max_lod = 0;
    float terrain_span = 1.0f;
    // World size of a tile at variant 0.
    float tile_size = 1.0f;
};

}  // namespace qv::terrain::clipmap
