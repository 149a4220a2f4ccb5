// The arithmetic of positioning: value records added to a glyph, marks
// placed on their targets, and the positioned span made into the run's
// glyphs (still in font units). Every sum is checked; a font whose values would
// wrap a signed 32-bit number stops the span instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/shaping/positioning_glyph.hpp"
#include "text/shaping/shaped_text.hpp"
#include "text/shaping/shaping_error.hpp"

namespace qv::text::shaping {

// A value record's four fields with their device deltas already added.
struct ValueAdjustment {
    std::int32_t x_placement = 0;
    std::int32_t y_placement = 0;
    std::int32_t x_advance = 0;
    std::int32_t y_advance = 0;
};

// An anchor point with its device deltas already added, in font units.
struct AnchorPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

Result<void, TextError> apply_value(PositioningGlyph& glyph, const ValueAdjustment& value);

// A sum of run values as a run value, refused when it does not fit.
Result<std::int32_t, TextError> checked_i32(std::int64_t value);

// A field value plus its device delta, checked.
Result<std::int32_t, TextError> with_delta(std::int32_t value, std::int32_t delta);

// Attaches the mark to the target (earlier in the buffer): its offset
// becomes the step from its anchor to the target's, relative to the
// target's origin, and it advances nothing. resolve_attachments makes it a
// run offset once every lookup has run, so later adjustments of the glyphs
// between them count and no attachment walks the run.
Result<void, TextError> attach(std::vector<PositioningGlyph>& buffer, std::size_t mark, std::size_t target,
                               AnchorPoint mark_anchor, AnchorPoint target_anchor,
                               std::optional<std::uint16_t> ligature_component);

// Turns every attached glyph's offset from its target's origin into an
// offset from its own pen position in run coordinates, in one pass (a
// target comes before its marks, so a mark on a mark finds it resolved).
// A right-to-left run is drawn in reverse, so the glyphs between target
// and mark lie on the other side of the mark.
Result<void, TextError> resolve_attachments(std::vector<PositioningGlyph>& buffer, bool right_to_left = false);

// Cursively joined glyphs' heights made run offsets: each adds the height
// of the glyph it joined, which may itself have joined another, in either
// direction along the run. Iterative (a joined word can be long); a glyph
// met again while its own chain is followed ends the chain.
Result<void, TextError> resolve_cursive_heights(std::vector<PositioningGlyph>& buffer);

// value × 64 / unitsPerEm, rounded half away from zero: how the Python
// records report a run's positions.
std::int32_t to_sixty_fourths(std::int32_t value, std::uint16_t units_per_em);

// The run's glyphs, in font units: clusters made absolute by the span's
// offset in the text; a face without unitsPerEm is refused.
Result<std::vector<ShapedGlyph>, TextError> to_shaped_glyphs(std::span<const PositioningGlyph> buffer,
                                                             std::uint16_t units_per_em, std::size_t font_index,
                                                             std::uint32_t span_offset);
// The same, appended to `out` (left as it was on an error).
Result<void, TextError> append_shaped_glyphs(std::span<const PositioningGlyph> buffer, std::uint16_t units_per_em,
                                             std::size_t font_index, std::uint32_t span_offset,
                                             std::vector<ShapedGlyph>& out);

}  // namespace qv::text::shaping
