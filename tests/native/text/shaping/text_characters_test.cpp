#include "text/shaping/text_characters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/util/unicode_text.hpp"
#include "utf8_text.hpp"

namespace qv::text::shaping {
namespace {

// What every text-wide walk reads at a byte: the full decoder's code point,
// or one U+FFFD for a stray byte.
DecodedCharacter full_decoder(std::string_view text, std::size_t at) {
    const auto cp = foundation::util::decode_utf8_at(text, at);
    if (!cp) return {U'\uFFFD', 1};
    return {cp->value, static_cast<std::uint32_t>(cp->length)};
}

void expect_same_at_every_byte(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const DecodedCharacter quick = decode_character(text, at), full = full_decoder(text, at);
        ASSERT_EQ(quick.value, full.value) << "byte " << at << " of a text of " << text.size();
        ASSERT_EQ(quick.length, full.length) << "byte " << at << " of a text of " << text.size();
    }
}

// Every lead byte with every second byte, alone (cut short) and followed
// by a continuation byte and by a byte that is not one: overlong forms,
// surrogates, code points past U+10FFFF and stray bytes included.
TEST(TextCharacters, CharactersReadInlineEqualTheFullDecoderForEveryLeadAndSecondByte) {
    for (unsigned lead = 0; lead < 256; ++lead) {
        for (unsigned second = 0; second < 256; ++second) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(second)};
            expect_same_at_every_byte(pair);
            for (const unsigned third : {0x41u, 0x80u, 0xA5u, 0xBFu, 0xC0u}) {
                expect_same_at_every_byte(pair + static_cast<char>(third));
                expect_same_at_every_byte(pair + static_cast<char>(third) + '\x80');
            }
        }
    }
}

// Seeded random texts of well-formed characters of every length, with a
// stray or cut byte now and then, walked as the shaping entry walks them.
TEST(TextCharacters, SeededTextsWalkAsTheFullDecoderWalksThem) {
    std::mt19937 random(238);
    const auto append = [](std::string& out, char32_t c) { out += testing::utf8(std::u32string_view(&c, 1)); };
    const char32_t limits[] = {0x80, 0x800, 0x10000, 0x110000};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) {
            if (random() % 16 == 0) {
                text += static_cast<char>(0x80 + random() % 0x80);  // stray or cut
                continue;
            }
            char32_t c = static_cast<char32_t>(random() % limits[random() % 4]);
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
            append(text, c);
        }
        expect_same_at_every_byte(text);
        std::vector<TextCharacter> walked;
        for (std::size_t at = 0; at < text.size();) {
            const DecodedCharacter cp = full_decoder(text, at);
            walked.push_back({cp.value, at, cp.length});
            at += cp.length;
        }
        const std::vector<TextCharacter> read = text_characters(text);
        ASSERT_EQ(read.size(), walked.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].value, walked[i].value);
            EXPECT_EQ(read[i].offset, walked[i].offset);
            EXPECT_EQ(read[i].length, walked[i].length);
        }
    }
}

}  // namespace
}  // namespace qv::text::shaping
