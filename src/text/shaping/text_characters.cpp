#include "text/shaping/text_characters.hpp"

#include "foundation/util/unicode_text.hpp"

namespace qv::text::shaping {

std::vector<TextCharacter> text_characters(std::string_view text) {
    std::vector<TextCharacter> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = foundation::util::decode_utf8_at(text, at);
        const std::size_t length = cp ? cp->length : 1;
        out.push_back({cp ? cp->value : U'\uFFFD', at, length});
        at += length;
    }
    return out;
}

}  // namespace qv::text::shaping
