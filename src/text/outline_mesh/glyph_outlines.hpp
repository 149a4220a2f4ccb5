// Laying a text out with a font's own outlines: FreeType reads the face and
// each glyph's contours, unhinted and in font units, and the pen places them
// in mesh pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "text/outline_mesh/outline_names.hpp"

namespace qv::text::outline_mesh {

// `text` is UTF-8; a malformed byte is read as a character the font lacks.
// Every glyph's contours run as TrueType outlines do, whatever the font's
// own convention, so the ink of an outer contour lies to the right of travel
// in font units.
// A line feed starts a new line one line height (the face's, or the size
// when the face gives none) further down, at x = 0. Garbage bytes fail with
// "Invalid font data".
Result<OutlinePath> lay_out_text(std::span<const std::uint8_t> font, std::string_view text, float size_px);

}  // namespace qv::text::outline_mesh
