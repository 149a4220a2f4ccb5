#include "foundation/util/json_text_end.hpp"

#include <cstddef>

namespace qv::foundation::util::json {

std::optional<std::string> bytes_after_document(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < nul; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return nul_after_document(line, nul - line_start + 1);
}

std::string nul_after_document(std::size_t line, std::size_t column) {
    return "[json.exception.parse_error.101] parse error at line " + std::to_string(line) + ", column " +
           std::to_string(column) + ": syntax error while parsing value - unexpected '<U+0000>'; expected end of input";
}

}  // namespace qv::foundation::util::json
