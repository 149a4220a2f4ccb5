#include "text/shaping/hard_break_lines.hpp"

#include "text/shaping/text_characters.hpp"

namespace qv::text::shaping {

std::vector<LineRange> hard_break_lines(std::string_view text) {
    const std::vector<TextCharacter> chars = text_characters(text);
    std::vector<LineRange> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i].value;
        if (c != 0x0A && c != 0x0D && c != 0x85 && c != 0x2028 && c != 0x2029) continue;
        lines.emplace_back(start, i);
        if (c == 0x0D && i + 1 < chars.size() && chars[i + 1].value == 0x0A) ++i;
        start = i + 1;
    }
    lines.emplace_back(start, chars.size());
    return lines;
}

}  // namespace qv::text::shaping
