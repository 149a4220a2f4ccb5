// Where one Terrarium tile comes from: the tile folder laid out as zoom,
// column, then row (tile 12/654/1583 is 12/654/1583.png), and the caller's
// URL template with "{z}", "{x}" and "{y}" in it. Tile files are trusted as
// they are; only regular files are read (a link, FIFO or device at a tile
// path is an Io error, never followed or waited on), and a downloaded tile
// is written under a temporary name unique to the call, in private folders,
// then renamed into place, so no reader sees half a tile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::terrarium {

std::filesystem::path terrarium_tile_path(const std::filesystem::path& tile_dir, std::uint8_t z, std::uint32_t x,
                                          std::uint32_t y);

// The template must hold "{z}", "{x}" and "{y}", looked for in that order:
// InvalidArgument "invalid_argument: Terrarium url_template is missing {x}"
// naming the first one missing.
gis::GisResult<void> check_terrarium_url_template(std::string_view url_template);

// Every "{z}" replaced by the zoom, then every "{x}" by the column, then
// every "{y}" by the row, in decimal.
std::string terrarium_tile_url(std::string_view url_template, std::uint8_t z, std::uint32_t x, std::uint32_t y);

// Whether anything has the path (its own status, a link not followed).
bool terrarium_tile_exists(const std::filesystem::path& path);

// The whole tile file, Io when it is not a regular file or cannot be read.
gis::GisResult<std::vector<std::uint8_t>> read_terrarium_tile(const std::filesystem::path& path);

// The bytes stored at the path as described above (Io on failure).
gis::GisResult<void> store_terrarium_tile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace qv::geo::terrarium
