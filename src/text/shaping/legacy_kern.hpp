// Pair kerning from the legacy kern table, for faces without GPOS: values
// are added to the first glyph's horizontal advance.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"
#include "text/shaping/positioning_glyph.hpp"
#include "text/shaping/shaping_error.hpp"

namespace qv::text::shaping {

// Does nothing for a face with a GPOS table, without a kern table, or for
// fewer than two glyphs. Fails only when an advance would overflow.
Result<void, TextError> apply_legacy_kern(const text::font::ParsedFace& face, std::vector<PositioningGlyph>& buffer);

// The same on the kern table's bytes: the horizontal, non-variable,
// non-cross-stream subtables of formats 0, 2 and 3 in table order, of
// either the version 0 or the version 1.0 layout. Unreadable data kerns
// nothing.
Result<void, TextError> apply_kern_table(std::span<const std::uint8_t> kern, std::vector<PositioningGlyph>& buffer);

}  // namespace qv::text::shaping
