// File names of tiles from a path template: "{lod}", "{x}" and "{y}" stand
// for the tile's level, column and row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "geo/height_tiles/tile_id.hpp"

namespace qv::geo::height_tiles {

// Every "{lod}", "{x}" and "{y}" in `path_template` replaced by the tile's
// number in plain decimal; nothing else in the template is interpreted. The
// template is read once from left to right and numbers are never read again,
// so a tile can only put digits where its placeholders stand.
std::string expand_tile_path(std::string_view path_template, const TileId& tile);

// The largest tile image a file reader decodes, per side: far above any
// tile size in use, and a bound on what one worker may reserve whatever a
// file's header claims (a 16-bit 4096 x 4096 tile takes 32 MiB).
inline constexpr std::uint32_t kMaxTileImageDimension = 4096;

}  // namespace qv::geo::height_tiles
