/*
 * Finds the first bracket that opens too deep in a JSON text by counting, without parsing it.
 * nesting_fault takes the enclosing levels off the shared limit, lets first_bracket_deeper_than
 * scan with what is left, and words the offset that comes back as a message.
 */
#include "foundation/util/json_nesting.hpp"

namespace qv::foundation::util::json {

std::optional<std::string> nesting_fault(std::string_view text, std::size_t enclosing_levels) {
    // Held at 0 because the unsigned subtraction would wrap. With 510 levels outside, "[[[" faults
    // at byte 2; with 512 or more, the first bracket does.
    const std::size_t limit = enclosing_levels < kMaxNestingDepth ? kMaxNestingDepth - enclosing_levels : 0;
    const std::optional<std::size_t> at = first_bracket_deeper_than(text, limit);
    if (!at) return std::nullopt;
    return "JSON nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels at byte " + std::to_string(*at);
}

std::optional<std::size_t> first_bracket_deeper_than(std::string_view text, std::size_t limit) {
    if (limit > kMaxNestingDepth) limit = kMaxNestingDepth;
    // A single pass with a counter, so that the guard itself needs neither
    // stack nor heap in proportion to the text.
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (escaped) {
                // The byte after a backslash is passed over whatever it is, so an escaped quote
                // does not end the string.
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
                if (++depth > limit) return at;
                break;
            case ']':
            case '}':
                // Unbalanced closers are the parser's to report.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

}  // namespace qv::foundation::util::json
