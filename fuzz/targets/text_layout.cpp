// Text as the shaping entry sees it: the bytes as UTF-8 (malformed
// sequences included) through bidi resolution and line breaks, then shaped
// on DejaVu Sans when it is installed and laid out on its hard-break lines.
//
// Input: the text bytes.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "support/check.hpp"
#include "text/shaping/bidi_resolution.hpp"
#include "text/shaping/line_breaks.hpp"
#include "text/shaping/positioned_glyphs.hpp"
#include "text/shaping/shape_text.hpp"
#include "text/shaping/text_characters.hpp"

using namespace qv;

namespace {

std::shared_ptr<const qv::text::font::FontCollection> dejavu() {
    static const auto loaded = []() -> std::shared_ptr<const qv::text::font::FontCollection> {
        const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        std::ifstream in(path, std::ios::binary);
        if (!in) return nullptr;
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                         std::istreambuf_iterator<char>());
        auto collection = qv::text::font::FontCollection::load({{"DejaVuSans.ttf", bytes, 0}});
        if (!collection) return nullptr;
        return std::make_shared<const qv::text::font::FontCollection>(std::move(*collection));
    }();
    return loaded;
}

bool is_hard_break(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto chars = qv::text::shaping::text_characters(text);

    const auto bidi = qv::text::shaping::resolve_bidi(text);
    QV_FUZZ_CHECK(bidi.levels.size() == chars.size() && bidi.classes.size() == chars.size());
    QV_FUZZ_CHECK(bidi.mirrored.size() == chars.size() && bidi.paragraph_level <= 1);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        QV_FUZZ_CHECK(bidi.levels[i] <= 126);
        QV_FUZZ_CHECK(!bidi.mirrored[i] || bidi.levels[i] % 2 == 1);
    }

    const auto breaks = qv::text::shaping::line_breaks(text);
    QV_FUZZ_CHECK(!breaks.empty() && breaks.back() == text.size());
    std::size_t next_char = 1;
    for (std::size_t b = 0; b + 1 < breaks.size(); ++b) {
        // Ascending offsets of characters other than the first.
        while (next_char < chars.size() && chars[next_char].offset < breaks[b]) ++next_char;
        QV_FUZZ_CHECK(next_char < chars.size() && chars[next_char].offset == breaks[b]);
        ++next_char;
    }

    const auto collection = dejavu();
    if (!collection) return 0;
    const auto shaped = qv::text::shaping::shape(text, collection, std::nullopt, 16, std::nullopt, {});
    if (!shaped) return 0;
    QV_FUZZ_CHECK((*shaped)->levels == bidi.levels && (*shaped)->legal_breaks() == breaks);
    std::vector<qv::text::shaping::LineRange> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chars.size(); ++i)
        if (is_hard_break(chars[i].value)) {
            lines.emplace_back(start, i);
            start = i + 1;
        }
    lines.emplace_back(start, chars.size());
    const auto glyphs = qv::text::shaping::positioned_glyphs(**shaped, lines);
    if (glyphs)
        for (const auto& g : *glyphs) QV_FUZZ_CHECK(g.line_index < lines.size());
    return 0;
}
