// GPOS lookups over a span's positioning buffer: single and pair
// adjustment, mark-to-base, mark-to-ligature and mark-to-mark attachment,
// cursive attachment, context and chained context positioning, extensions
// of these. Each lookup's subtables are validated on the raw bytes first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"
#include "text/shaping/gpos_glyph_index.hpp"
#include "text/shaping/lookup_glyph_sets.hpp"
#include "text/shaping/opentype_views.hpp"
#include "text/shaping/positioning_glyph.hpp"
#include "text/shaping/shaping_error.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

// `script` is the span's own tag, named in errors only; `glyph_sets` and
// `glyph_index` are those of the face's GPOS, when at hand.
Result<void, TextError> apply_gpos(const text::font::ParsedFace& face, std::vector<PositioningGlyph>& buffer,
                                   std::span<const std::uint16_t> lookups, Tag script,
                                   const LookupGlyphSets* glyph_sets = nullptr, bool right_to_left = false,
                                   const GdefView* kept_gdef = nullptr, const GposGlyphIndex* glyph_index = nullptr);

// The same on table bytes: GPOS none when the face has no GPOS, GDEF none
// when it has no GDEF. With a memo of these bytes' face, a lookup that
// passed validation once is not validated again; with the GPOS bytes'
// lookup glyph sets, a lookup's subtables are read only at glyphs it can
// apply to. `kept_gdef`: the face's GDEF view, read from these GDEF bytes,
// used instead of reading them again. `glyph_index`: the coverage and
// class arrays of these GPOS bytes, used where they keep a table.
Result<void, TextError> apply_gpos_tables(std::optional<std::span<const std::uint8_t>> gpos,
                                          std::optional<std::span<const std::uint8_t>> gdef,
                                          std::vector<PositioningGlyph>& buffer,
                                          std::span<const std::uint16_t> lookups, Tag script,
                                          text::font::FaceMemo* memo = nullptr,
                                          const LookupGlyphSets* glyph_sets = nullptr, bool right_to_left = false,
                                          const GdefView* kept_gdef = nullptr,
                                          const GposGlyphIndex* glyph_index = nullptr);

}  // namespace qv::text::shaping
