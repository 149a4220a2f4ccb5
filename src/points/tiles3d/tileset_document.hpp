// The typed reading of a parsed tileset document into its records: members
// by exact name, unknown members skipped, every record also accepted as a
// positional array, and each fault worded and placed by the engine's record
// decoder.
#pragma once

#include "foundation/core/result.hpp"
#include "foundation/json/json_reader.hpp"
#include "foundation/json/json_value.hpp"
#include "points/tiles3d/tile.hpp"

namespace qv::points::tiles3d {

Result<TilesetJson, foundation::json::ParseError> decode_tileset_document(const foundation::json::Value& document);

}  // namespace qv::points::tiles3d
