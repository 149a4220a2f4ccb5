/*
 * Checks that bytes become lower-case hex, that either case decodes back, and that bad text is
 * refused with the position of the fault. Positions and lengths count characters, not bytes, which
 * matters once the text is not ASCII.
 */
#include <gtest/gtest.h>

#include "repro/provenance/digest.hpp"

namespace qv::repro::provenance {
namespace {

TEST(Hex, LowerCaseOutAndEitherCaseIn) {
    const std::vector<std::uint8_t> bytes = {0x00, 0xAB};
    EXPECT_EQ(to_hex(bytes), "00ab");
    EXPECT_EQ(to_hex(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(from_hex("00AB").value(), bytes);
    EXPECT_EQ(from_hex("00ab").value(), bytes);
    EXPECT_TRUE(from_hex("").value().empty());
}

TEST(Hex, RefusalsNameTheFault) {
    // Odd length is reported before any bad digit, and an offset names the start of the
    // two-character pair. Signs and spaces are refused too. Some literals are split because a hex
    // escape would swallow the digit that follows.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "hex string has odd length"},
        {"0g", "invalid hex byte at offset 0"},
        {"00+f", "invalid hex byte at offset 2"},
        {"0011 ", "hex string has odd length"},
        {"00 1", "invalid hex byte at offset 2"},
        // Lengths and offsets count characters: "é" is one character of two bytes.
        {"00\xC3\xA9" "1", "invalid hex byte at offset 2"},
        {"0\xC3\xA9", "invalid hex byte at offset 0"},
        {"00\xC3\xA9", "hex string has odd length"},
        {"\x80\x80", "hex string has odd length"},
        {"\x80\x80\x80" "a", "invalid hex byte at offset 0"},
    };
    for (const auto& [text, message] : cases) {
        const auto result = from_hex(text);
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_EQ(result.error().message(), message) << text;
    }
}

TEST(Hex, ANonAsciiLetterAmongSixtyFourCharactersIsRefusedWhereItStands) {
    std::string text(64, 'a');
    // The letter stands at 21, but its pair starts at 20. Counting bytes would give 65 and report
    // an odd length instead.
    text.replace(21, 1, "\xC3\xA9");  // 64 characters, 65 bytes
    const auto result = from_hex(text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "invalid hex byte at offset 20");
}

}  // namespace
}  // namespace qv::repro::provenance
