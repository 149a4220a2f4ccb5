#include "foundation/util/json_nesting.hpp"

namespace qv::util::json {

std::optional<std::string> nesting_fault(std::string_view text, std::size_t enclosing_levels) {
    // A single pass with a counter, so that the guard itself needs neither
    // stack nor heap in proportion to the text.
    std::size_t depth = enclosing_levels;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > kMaxNestingDepth) {
                    return "JSON nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels at byte " +
                           std::to_string(at);
                }
                break;
            case ']':
            case '}':
                // Unbalanced closers are the parser's to report.
                if (depth > enclosing_levels) --depth;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

}  // namespace qv::util::json
