// A colour ramp from user colour stops: the checks of the stops and domain,
// the "#RRGGBB" colour texts, and the 256-entry palette baked from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::render::colormap {

struct ColorStop {
    float value = 0.0f;
    std::string color;  // as given, e.g. "#ff8000"
};

using Rgba8 = std::array<std::uint8_t, 4>;

// Surrounding white space and every leading '#' are removed; the rest must
// be six bytes, three pairs of hexadecimal digits (either case). Alpha is
// 255. Errors are InvalidArgument:
// "HTML color must be #RRGGBB, got: #<rest>" or
// "Invalid hex color: invalid digit found in string".
Result<Rgba8> parse_html_color(std::string_view text);

struct BakedColormap {
    std::vector<ColorStop> stops;       // sorted by value, stable
    std::vector<std::uint8_t> palette;  // 256 RGBA8 entries, low end first
};

// Checks the stops and the domain, sorts the stops and bakes the palette
// that samples them evenly over [min, max]. The first failed check is an
// InvalidArgument error, in this order: too few stops, a non-finite stop
// value, a non-finite domain value, min >= max, then the first colour text
// (in sorted order) that does not parse.
Result<BakedColormap> bake_color_stops(std::vector<ColorStop> stops, float min, float max);

}  // namespace qv::render::colormap
