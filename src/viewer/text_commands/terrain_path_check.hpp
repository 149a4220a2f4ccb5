// The raster test a typed terrain line runs before its command is made, so
// a bad path is refused where it was typed. The viewer's terrain scene
// installs the real test; until it does, every path is refused. Tests
// install a fake.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv::viewer::text_commands {

// Nothing when the raster at the path can be loaded, else the reason.
using TerrainPathCheck = std::function<std::optional<std::string>(const std::string& path)>;

// Replaces the test (an empty function restores the refusing default).
// Safe from any thread; a check already running finishes with the old one.
void set_terrain_path_check(TerrainPathCheck check);

std::optional<std::string> check_terrain_path(const std::string& path);

}  // namespace qv::viewer::text_commands
