// Point-cloud tiles: per-point positions, colours, normals and batch ids
// from the feature table's properties, and the global values that place
// the points (relative-to-centre origin, quantisation volume).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "points/tiles3d/tile_payload.hpp"
#include "points/tiles3d/tiles3d_error.hpp"

namespace qv::points::tiles3d {

struct PntsPayload {
    TilePayloadHeader header;
    foundation::json::Value feature_table;
    std::optional<foundation::json::Value> batch_table;
    std::uint32_t point_count = 0;
    // x, y, z per point as stored, before RTC_CENTER is added.
    std::vector<double> positions;
    std::optional<std::array<double, 3>> rtc_center;
    // As given in the table, for the caller (quantised positions are
    // already placed in the volume).
    std::optional<std::array<double, 3>> quantized_volume_offset;
    std::optional<std::array<double, 3>> quantized_volume_scale;
    std::optional<std::vector<std::uint8_t>> colors;       // RGB
    std::optional<std::vector<std::uint8_t>> colors_rgba;  // RGBA
    std::optional<std::vector<float>> normals;
    std::optional<std::vector<std::uint32_t>> batch_ids;

    // Each position plus RTC_CENTER when there is one.
    std::vector<double> world_positions() const;
};

// The header and tables, POINTS_LENGTH (a JSON integer from 0 to
// 4294967295), then the properties. Only the positions can fail the
// decode; a colour, normal or batch-id property that cannot be read is
// left out.
Result<PntsPayload, Tiles3dError> decode_pnts(std::span<const std::uint8_t> payload);

// POSITION (three f32 a point), else POSITION_QUANTIZED (three u16 a point,
// placed in the quantisation volume), widened to f64. Faults are of kind
// invalid pnts.
Result<std::vector<double>, Tiles3dError> extract_positions(const foundation::json::Value& feature_table,
                                                            std::span<const std::uint8_t> body,
                                                            std::uint32_t point_count);
std::optional<std::vector<std::uint8_t>> extract_colors_rgb(const foundation::json::Value& feature_table,
                                                            std::span<const std::uint8_t> body,
                                                            std::uint32_t point_count);
std::optional<std::vector<std::uint8_t>> extract_colors_rgba(const foundation::json::Value& feature_table,
                                                             std::span<const std::uint8_t> body,
                                                             std::uint32_t point_count);
// NORMAL (three f32 a point), else NORMAL_OCT16P (two bytes a point,
// octahedron-encoded), each decoded normal of unit length.
std::optional<std::vector<float>> extract_normals(const foundation::json::Value& feature_table,
                                                  std::span<const std::uint8_t> body, std::uint32_t point_count);
// BATCH_ID of its "componentType" (UNSIGNED_BYTE, UNSIGNED_SHORT, the
// default, or UNSIGNED_INT), widened to 32 bits.
std::optional<std::vector<std::uint32_t>> extract_batch_ids(const foundation::json::Value& feature_table,
                                                            std::span<const std::uint8_t> body,
                                                            std::uint32_t point_count);

}  // namespace qv::points::tiles3d
