// A span's characters put in the form OpenType shapers map to glyphs:
// each run of combining marks in canonical order (by combining class,
// stably), then each mark composed with the starter before it when
// Unicode has a primary composite for the pair, nothing between them
// blocks it, and the face maps the composite. The composite takes the
// smallest cluster of what it merged; marks a composition or a reordering
// moved across share it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "text/font/font_collection.hpp"
#include "text/shaping/devanagari.hpp"

namespace qv::shaping {

// `reorder`: whether marks are put in canonical order first (scripts whose
// shapers order marks by other rules keep the order they came in).
// `missing`: the span offsets, ascending, of characters without a glyph;
// they take part in nothing.
void compose_marks(const font::ParsedFace& face, std::vector<ClusteredChar>& chars, bool reorder,
                   std::span<const std::uint32_t> missing);

}  // namespace qv::shaping
