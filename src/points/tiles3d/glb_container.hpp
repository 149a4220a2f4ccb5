// The binary glTF container embedded in a b3dm payload: a 12-byte header
// and its chunks, of which the JSON document and the binary buffer are
// kept. Only what mesh decoding needs is read; the model is not imported.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "points/tiles3d/tiles3d_error.hpp"

namespace qv::points::tiles3d {

struct GlbContent {
    // Ordered as the payload tables are (points/tiles3d/tile_payload.hpp).
    foundation::json::Value document;
    // A view into the container; empty when it has no binary chunk.
    std::span<const std::uint8_t> buffer;
};

// Checks the header (at least 12 bytes, magic "glTF", container version 2)
// and scans the chunks: a chunk whose data run past the end ends the scan
// silently, and a later chunk of a type replaces an earlier one. A text
// model (no "glTF" magic) is refused as unsupported; the other faults are
// of kind invalid glTF, or JSON for a document that does not parse.
Result<GlbContent, Tiles3dError> read_glb(std::span<const std::uint8_t> glb);

}  // namespace qv::points::tiles3d
