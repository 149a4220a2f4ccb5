/*
 * Feeds hand-packed code streams to decode_lzw and compares the text or the error that comes back.
 * nine_bit gives a list of codes the starting width, pack turns codes and widths into bytes, and
 * text makes the output readable in a failure. The tests cover table building, the change to wider
 * codes, refused streams and the output limit. Code 256 clears the table, 257 ends the stream, and
 * 258 is the first code a stream defines.
 */
#include "formats/tiff/lzw_decoder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::formats::tiff {
namespace {

// Codes packed most significant bit first, each with its own width.
std::vector<std::uint8_t> pack(const std::vector<std::pair<std::uint32_t, unsigned>>& codes) {
    std::vector<std::uint8_t> out;
    std::size_t bit = 0;
    for (const auto& [code, width] : codes) {
        for (unsigned i = 0; i < width; ++i, ++bit) {
            if (bit / 8 >= out.size()) out.push_back(0);
            // 'A' (65) in 9 bits is 001000001, which gives the bytes 0x20 0x80. Unused bits of the
            // last byte stay zero.
            if ((code >> (width - 1 - i)) & 1u) out[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    }
    return out;
}

// Fits only short streams: once the table holds 511 entries, codes must be 10 bits wide.
std::vector<std::pair<std::uint32_t, unsigned>> nine_bit(const std::vector<std::uint32_t>& codes) {
    std::vector<std::pair<std::uint32_t, unsigned>> out;
    for (auto code : codes) out.emplace_back(code, 9u);
    return out;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(LzwDecoderTest, DecodesStringsTheTableBuildsAsItGoes) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> codes;
        std::string expected;
    };
    // After the clear code, 'C' has no predecessor and defines nothing, so 258 is again the code
    // being defined: "C" plus its own first byte.
    const Case cases[] = {
        {"literals", {'A', 'B', 'C', 257}, "ABC"},
        // 258 = "AB", 259 = "BA": the second "AB" comes from the table.
        {"table entry", {'A', 'B', 258, 257}, "ABAB"},
        // The code being defined right now: previous string + its first byte.
        {"code equal to the table size", {'A', 258, 257}, "AAA"},
        {"clear code resets the table", {'A', 'B', 256, 'C', 258, 257}, "ABC" "C" "C"},
    };
    for (const Case& c : cases) {
        auto out = decode_lzw(pack(nine_bit(c.codes)), 1000);
        ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().text();
        EXPECT_EQ(text(*out), c.expected) << c.name;
    }
}

TEST(LzwDecoderTest, CodesGrowToTenBitsOneCodeEarly) {
    // 'A' then 253 more literals add 253 entries: the table holds 511 and
    // the next code is read with 10 bits.
    std::vector<std::pair<std::uint32_t, unsigned>> codes;
    std::string expected;
    for (int i = 0; i < 254; ++i) {
        codes.emplace_back('a' + i % 26, 9u);
        expected.push_back(static_cast<char>('a' + i % 26));
    }
    // The first literal defines nothing, so 258 + 253 = 511. The end code that follows needs the
    // wider form as well.
    codes.emplace_back('Z', 10u);
    codes.emplace_back(257, 10u);
    auto out = decode_lzw(pack(codes), 1000);
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(text(*out), expected + "Z");
}

TEST(LzwDecoderTest, BrokenStreamsAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> codes;
        std::string message;
    };
    // After 'A' and 'B' the table holds 258 + 1 = 259 entries, so 300 lies beyond even the next
    // code to be defined. In the last case 18 bits fill 3 bytes, and the 6 padding bits are too
    // few for another code.
    const Case cases[] = {
        {"defining code without a previous one", {258}, "LZW: invalid code sequence"},
        {"code past the table", {'A', 'B', 300}, "LZW: code 300 out of range (table size 259)"},
        {"no end code", {'A', 'B'}, "LZW: stream ends before its end code after 2 bytes"},
    };
    for (const Case& c : cases) {
        auto out = decode_lzw(pack(nine_bit(c.codes)), 1000);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().kind(), TiffError::Kind::Malformed) << c.name;
        EXPECT_EQ(out.error().text(), c.message) << c.name;
    }
}

TEST(LzwDecoderTest, OutputStopsAtTheCap) {
    // 'A' and 'B' leave room for one byte, so 258 ("AB") is cut in the middle.
    auto out = decode_lzw(pack(nine_bit({'A', 'B', 258, 258, 258})), 3);  // no end code needed once full
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(text(*out), "ABA");
}

}  // namespace
}  // namespace qv::formats::tiff
