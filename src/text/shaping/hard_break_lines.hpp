// The lines of a text when the caller names none: one per hard break
// (LF, CR, NEL, LS, PS; CR LF is one break), the last one always added
// even when empty. Counted in code points, end exclusive.
#pragma once

#include <string_view>
#include <vector>

#include "text/shaping/positioned_glyphs.hpp"

namespace qv::text::shaping {

std::vector<LineRange> hard_break_lines(std::string_view text);

}  // namespace qv::text::shaping
