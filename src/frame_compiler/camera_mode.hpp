// Reading camera-mode texts such as "mesh:zup:north": colon-separated
// pieces, the first naming the mode and the rest its options, each compared
// without surrounding white space and ignoring ASCII letter case.
#pragma once

#include <string_view>

namespace qv::frame_compiler {

// The first piece is "mesh".
bool is_mesh_camera_mode(std::string_view mode) noexcept;

// A Z-up mode with the north-up option: among the pieces after the first,
// one is "zup" and one is "north".
bool is_north_up_camera_mode(std::string_view mode) noexcept;

}  // namespace qv::frame_compiler
