// The joining forms of an Arabic span: each letter's isolated, initial,
// medial or final form from its own and its neighbours' joining types, as
// the per-glyph tags that confine the isol, init, medi and fina lookups to
// the glyphs of the letters that take them.
#pragma once

#include <span>
#include <vector>

#include "text/shaping/gsub_apply.hpp"
#include "text/shaping/span_code_point.hpp"

namespace qv::text::shaping {

// Tags every glyph of a joining letter with its form (a glyph's cluster is
// its code point's offset; glyphs may come in any order). Joining looks
// only inside the span: its borders act as non-joining, and transparent
// characters (marks) are looked through. A tag a glyph has already is not
// added twice.
void add_arabic_form_tags(std::span<const SpanCodePoint> cps, std::vector<Glyph>& glyphs);

}  // namespace qv::text::shaping
