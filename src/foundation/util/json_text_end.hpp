// The end of a JSON text for the readers built on nlohmann's parser. That
// parser takes a NUL byte for the end of its input, so a document followed by
// a NUL and any bytes at all would be read as the document alone: a sealed
// manifest with bytes appended, or a frame's camera text with a payload
// hidden behind a NUL, would pass. A NUL byte can never stand inside a valid
// JSON text (not as white space, not raw inside a string), so a text that
// parsed and still holds one holds bytes after its document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::foundation::util::json {

// Nothing when `text` holds no NUL byte; otherwise the parser's own wording
// of a byte after the document, placed on the first NUL: "[json.exception.
// parse_error.101] parse error at line L, column C: syntax error while
// parsing value - unexpected '<U+0000>'; expected end of input" (line and
// column from 1, the column counted in bytes as the parser counts them).
// Readers call it after a parse that succeeded.
std::optional<std::string> bytes_after_document(std::string_view text);

// That wording for a NUL at `line` and `column` (from 1), for readers that
// count them themselves as they go through a text in pieces.
std::string nul_after_document(std::size_t line, std::size_t column);

}  // namespace qv::foundation::util::json
