#include "text/shaping/text_characters.hpp"

#include "foundation/util/unicode_text.hpp"

namespace qv::text::shaping {

DecodedCharacter decode_any_character(std::string_view text, std::size_t at) {
    const auto cp = foundation::util::decode_utf8_at(text, at);
    if (!cp) return {U'\uFFFD', 1};
    return {cp->value, static_cast<std::uint32_t>(cp->length)};
}

std::vector<TextCharacter> text_characters(std::string_view text) {
    std::vector<TextCharacter> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const DecodedCharacter cp = decode_character(text, at);
        out.push_back({cp.value, at, cp.length});
        at += cp.length;
    }
    return out;
}

}  // namespace qv::text::shaping
