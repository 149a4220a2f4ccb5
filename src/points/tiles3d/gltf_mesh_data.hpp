// Flat mesh arrays gathered from every primitive of every mesh of a glTF
// document and its binary buffer: the subset of glTF a b3dm tile needs.
// Elements are read tightly packed from their accessor's start; strides,
// sparse accessors, normalisation, scene nodes and materials are not read,
// so the geometry stays in the model's own frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "points/tiles3d/tiles3d_error.hpp"

namespace qv::points::tiles3d {

struct MeshData {
    std::vector<float> positions;  // x, y, z per vertex
    // Each optional list exists once a primitive contributed to it; they are
    // concatenated in primitive order and need not line up with positions.
    std::optional<std::vector<float>> normals;
    std::optional<std::vector<std::uint8_t>> colors;
    // Triangle corners, each primitive's shifted by the vertices before it.
    std::vector<std::uint32_t> indices;
    std::optional<std::vector<std::uint32_t>> batch_ids;
};

// The arrays of every primitive in order; a failing POSITION, NORMAL or
// indices read ends it, a failing colour or batch-id read only leaves that
// primitive's values out. Faults are of kind invalid glTF.
Result<MeshData, Tiles3dError> extract_mesh_data(const foundation::json::Value& document, std::span<const std::uint8_t> buffer);

// The elements of accessor `index` as 32-bit floats (1 to 4 per element by
// its "type"; its "componentType" is not read). `accessors` and
// `buffer_views` are the document's arrays, or null when it has none.
Result<std::vector<float>, std::string> read_accessor_f32(std::uint64_t index, const foundation::json::Value* accessors,
                                                          const foundation::json::Value* buffer_views,
                                                          std::span<const std::uint8_t> buffer);

// One unsigned integer per element, of 1, 2 or 4 bytes by "componentType"
// (4 when it is missing), widened to 32 bits.
Result<std::vector<std::uint32_t>, std::string> read_accessor_u32(std::uint64_t index, const foundation::json::Value* accessors,
                                                                  const foundation::json::Value* buffer_views,
                                                                  std::span<const std::uint8_t> buffer);

// Colour bytes as stored: 3 per element for a "VEC3" accessor, else 4.
Result<std::vector<std::uint8_t>, std::string> read_accessor_colors(std::uint64_t index,
                                                                    const foundation::json::Value* accessors,
                                                                    const foundation::json::Value* buffer_views,
                                                                    std::span<const std::uint8_t> buffer);

}  // namespace qv::points::tiles3d
