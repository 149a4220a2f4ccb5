// Reading camera-mode texts such as "mesh:zup:north" or "clipmap:4:64": colon-
// separated pieces, the first naming the mode and the rest its options or
// numbers. Names and options are compared without surrounding white space
// and ignoring ASCII letter case; numbers are read as they stand.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "terrain/clipmap/config.hpp"

namespace qv::terrain::frame_compiler {

// The first piece is "mesh".
bool is_mesh_camera_mode(std::string_view mode) noexcept;

// The first piece is "clipmap".
bool is_clipmap_camera_mode(std::string_view mode) noexcept;

// Some piece after the first is "zup".
bool is_zup_camera_mode(std::string_view mode) noexcept;

// A Z-up mode with the north-up option: among the pieces after the first,
// one is "zup" and one is "north".
bool is_north_up_camera_mode(std::string_view mode) noexcept;

// The clipmap geometry a "clipmap:..." mode asks for.
using ClipmapConfig = terrain::clipmap::ClipmapConfig;

// Nothing unless the mode is a clipmap mode. Pieces 2 to 6 are the ring
// count (1 to 8), ring resolution (4 to 256), centre resolution (4 to 256,
// default the ring resolution), skirt depth (at least 0) and morph range
// (0 to 1); a missing, empty or malformed piece keeps its default, values
// out of range are clamped, further pieces are ignored.
std::optional<ClipmapConfig> clipmap_camera_config(std::string_view mode) noexcept;

}  // namespace qv::terrain::frame_compiler
