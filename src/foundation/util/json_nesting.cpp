#include "foundation/util/json_nesting.hpp"

namespace qv::util::json {

std::optional<std::string> nesting_fault(std::string_view text, std::size_t enclosing_levels) {
    const std::size_t limit = enclosing_levels < kMaxNestingDepth ? kMaxNestingDepth - enclosing_levels : 0;
    const std::optional<std::size_t> at = first_bracket_deeper_than(text, limit);
    if (!at) return std::nullopt;
    return "JSON nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels at byte " + std::to_string(*at);
}

std::optional<std::size_t> first_bracket_deeper_than(std::string_view text, std::size_t limit) {
    NestingScan scan(limit);
    return scan.feed(text);
}

std::optional<std::size_t> NestingScan::feed(std::string_view piece) {
    if (fault_) return fault_;
    // A single pass with a counter, so that the guard itself needs neither
    // stack nor heap in proportion to the text.
    for (std::size_t at = 0; at < piece.size(); ++at) {
        const char c = piece[at];
        if (in_string_) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                in_string_ = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string_ = true; break;
            case '[':
            case '{':
                if (++depth_ > limit_) {
                    fault_ = offset_ + at;
                    return fault_;
                }
                break;
            case ']':
            case '}':
                // Unbalanced closers are the parser's to report.
                if (depth_ > 0) --depth_;
                break;
            default: break;
        }
    }
    offset_ += piece.size();
    return std::nullopt;
}

}  // namespace qv::util::json
