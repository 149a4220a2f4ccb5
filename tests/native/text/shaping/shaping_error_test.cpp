#include "text/shaping/shaping_error.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

namespace qv::text::shaping {
namespace {

TEST(ShapingErrorText, EveryVariant) {
    const std::pair<TextError, std::string> cases[] = {
        {TextError::out_of_bounds(6, 2), "OpenType read out of bounds at 6 for 2 bytes"},
        {TextError::malformed("head unitsPerEm"), "malformed OpenType head unitsPerEm"},
        {TextError::unsupported_lookup("GSUB", 5, make_tag("latn")), "unsupported GSUB lookup type 5 for script latn"},
        {TextError::invalid_size(), "text size must be finite and positive"},
        {TextError::from_font(text::font::TextError::missing_glyph(0x41, {"a.ttf", "b.ttf"})),
         "missing glyph U+0041; font chain tried: a.ttf, b.ttf"},
        {TextError::unsupported_script("Cherokee"), "unsupported script Cherokee"},
        {TextError::text_too_long(std::size_t{1} << 32), "text of 4294967296 bytes is longer than the 4294967295 a shaped text holds"},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);
}

TEST(ShapingErrorText, FontErrorsKeepTheirOwnText) {
    const std::pair<text::font::TextError, std::string> cases[] = {
        {text::font::TextError::invalid_font("x.otf", 2), "invalid font x.otf face index 2"},
        {text::font::TextError::invalid_font_index(4), "invalid font index 4"},
        {text::font::TextError::missing_outline(1, 3), "glyph 3 in font index 1 has no outline"},
        {text::font::TextError::missing_advance(0, 65535), "glyph 65535 in font index 0 has no horizontal advance"},
        {text::font::TextError::missing_glyph(0x10FFFF, {}), "missing glyph U+10FFFF; font chain tried: "},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(TextError::from_font(error).message(), message);
}

TEST(ShapingErrorText, CopiesKeepTheFontErrorAndTheScriptName) {
    const TextError font = TextError::from_font(text::font::TextError::missing_glyph(0x41, {"a.ttf"}));
    const TextError script = TextError::unsupported_script("Thai");
    TextError copied = font;
    const TextError moved = std::move(copied);
    EXPECT_EQ(moved.font(), font.font());
    EXPECT_EQ(moved.font().chain, (std::vector<std::string>{"a.ttf"}));
    EXPECT_EQ(TextError(script).script_name(), "Thai");
    // Other kinds carry neither.
    EXPECT_EQ(font.script_name(), "");
    EXPECT_EQ(script.font(), text::font::TextError{});
    EXPECT_EQ(TextError::malformed("GSUB").font(), text::font::TextError{});
}

}  // namespace
}  // namespace qv::text::shaping
