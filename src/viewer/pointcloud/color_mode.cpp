/*
 * Turns a mode text into a colouring choice and a choice into its display name, with Elevation as
 * the fallback in both directions.
 */
#include "viewer/pointcloud/color_mode.hpp"

#include <string>

#include "foundation/util/unicode_text.hpp"

namespace qv::viewer::pointcloud {

ColorMode parse_color_mode(std::string_view text) {
    // ASCII lower-casing is enough: only ASCII names match.
    const std::string lower = foundation::util::ascii_lower(text);
    if (lower == "rgb") return ColorMode::Rgb;
    if (lower == "intensity") return ColorMode::Intensity;
    return ColorMode::Elevation;
}

std::string_view color_mode_name(ColorMode mode) noexcept {
    switch (mode) {
        case ColorMode::Rgb: return "Rgb";
        case ColorMode::Intensity: return "Intensity";
        // Leaving the switch here lets a value outside the three enumerators reach the same final
        // return.
        case ColorMode::Elevation: break;
    }
    return "Elevation";
}

}  // namespace qv::viewer::pointcloud
