// Batched 3D model tiles: the payload's tables and the mesh of its embedded
// binary glTF as flat arrays, in the model's own frame (neither the feature
// table's RTC_CENTER nor the model's node transforms are applied).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "points/tiles3d/tile_payload.hpp"
#include "points/tiles3d/tiles3d_error.hpp"

namespace qv::points::tiles3d {

struct B3dmPayload {
    TilePayloadHeader header;
    foundation::json::Value feature_table;
    std::optional<foundation::json::Value> batch_table;
    std::vector<float> positions;
    std::optional<std::vector<float>> normals;
    std::optional<std::vector<std::uint8_t>> colors;
    std::vector<std::uint32_t> indices;
    std::optional<std::vector<std::uint32_t>> batch_ids;
};

// The payload's header and tables, then the model (every byte after the
// batch table's binary body) read as binary glTF.
Result<B3dmPayload, Tiles3dError> decode_b3dm(std::span<const std::uint8_t> payload);

}  // namespace qv::points::tiles3d
