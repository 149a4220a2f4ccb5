// How point sprites are coloured: by normalised height, by the file's colour
// or by the file's intensity.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::viewer::pointcloud {

enum class ColorMode : std::uint32_t { Elevation = 0, Rgb = 1, Intensity = 2 };

// Lower-cased, then compared whole: "rgb", "intensity"; anything else is
// Elevation (a mode text is never refused).
ColorMode parse_color_mode(std::string_view text);
// "Elevation", "Rgb", "Intensity".
std::string_view color_mode_name(ColorMode mode) noexcept;

}  // namespace qv::viewer::pointcloud
