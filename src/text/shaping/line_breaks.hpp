// Where a line may break: the byte offsets, ascending, before which a
// break is allowed (mandatory breaks after line separators included),
// always followed by the text's byte length. No tailoring and no
// dictionary: complex-context letters count as alphabetic, so a Thai word
// has no inner break.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qv::text::shaping {

// An empty text gives [0]; one character gives only its length.
std::vector<std::size_t> line_breaks(std::string_view text);

}  // namespace qv::text::shaping
