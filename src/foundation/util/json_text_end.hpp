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

// The parser's complaint about a text that failed to parse, made right for
// a NUL byte: the parser stops at one as at the end of its input, so a NUL
// inside a document not yet finished is reported as "unexpected end of
// input" though the input goes on. Such a complaint becomes the NUL's own,
// naming where it stands: "[json.exception.parse_error.101] parse error at
// line L, column C: syntax error while parsing value - unexpected
// '<U+0000>' at byte offset N; a JSON text cannot hold a NUL byte" (N from
// 0). Any other complaint, and any complaint about a text without a NUL, is
// returned as it is.
std::string parse_failure_text(std::string_view text, std::string_view complaint);

// Whether `complaint` is the parser's word for the end of its input.
bool is_end_of_input_complaint(std::string_view complaint);

// The NUL's wording above for a NUL at `line`, `column` (from 1) and
// `offset` (from 0), for readers that count them as they go.
std::string nul_inside_document(std::size_t line, std::size_t column, std::size_t offset);

}  // namespace qv::foundation::util::json
