/*
 * Checks the rANS layer format from both ends: bytes are encoded, the layer is parsed or decoded,
 * and the result is compared with the input or with fixed header values. Invalid layers are made
 * by patching a freshly encoded one at fixed byte offsets, so the header and table layout is
 * pinned here and a layout change must move these offsets too. Errors are mostly compared by their
 * exact text, which also fixes which check reports a given fault. The last tests go one step
 * further, from a layer's decoded bytes to sample tokens. Random data comes from fixed seeds, and
 * the tests share no state.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/rans.hpp"

namespace qv::formats::height_codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Folds success and failure into one string, so a table of cases can expect "ok" or an error text
// with the same comparison.
std::string decode_error(const Bytes& layer) {
    auto r = rans::decode_layer_bytes(layer);
    return r ? std::string("ok") : r.error().text();
}

// Frequencies must sum to 4096, and a value that is present must keep at least 1, or it could not
// be coded. For 5 5 7 the exact shares are 2730.67 and 1365.33, which become 2731 and 1365.
TEST(RansFrequencies, NormaliseToTheFullScale) {
    struct Case {
        const char* what;
        Bytes data;
        std::vector<std::pair<int, int>> expected;  // byte value, frequency
    };
    // A value seen once in 10000 has a share of 4096 / 10000, about 0.41, and is raised to 1. The
    // 250 rare values thus take 250 slots and 42 gets the remaining 4096 - 250 = 3846, less than
    // its proportional 3994.
    Bytes skewed(9750, 42);
    for (int v = 0; v < 256 && skewed.size() < 10000; ++v)
        if (v != 42) skewed.push_back(static_cast<std::uint8_t>(v));
    skewed.resize(10000, 1);  // 250 other values, once each
    Bytes every;
    for (int v = 0; v < 256; ++v) every.push_back(static_cast<std::uint8_t>(v));
    const Case cases[] = {
        {"5 5 7", {5, 5, 7}, {{5, 2731}, {7, 1365}}},
        {"one value", {9, 9, 9}, {{9, 4096}}},
        {"rare values", skewed, {{42, 3846}, {0, 1}, {200, 1}}},
        {"every value once", every, {{0, 16}, {128, 16}, {255, 16}}},
    };
    for (const Case& c : cases) {
        const RansFrequencies f = rans::normalize_frequencies(c.data);
        for (const auto& [value, frequency] : c.expected) EXPECT_EQ(f[value], frequency) << c.what << " " << value;
        EXPECT_TRUE(rans::validate_frequencies(f).ok()) << c.what;
    }
}

TEST(RansLayer, OneRepeatedByteIsAHeaderAndOneTableEntry) {
    const Bytes layer = RansEncoded::encode(Bytes(1000, 77)).value();
    // The header takes 32 bytes and one sparse table entry 3: the symbol and its 16-bit frequency.
    EXPECT_EQ(layer.size(), 35u);
    auto parsed = RansEncoded::from_bytes(layer).value();
    // A symbol of frequency 4096 fills the whole scale, so coding it leaves a state as it was:
    // both stay at the starting value 1 << 23 and no lane bytes are written.
    EXPECT_EQ(parsed.state0, 1u << 23);
    EXPECT_EQ(parsed.state1, 1u << 23);
    EXPECT_TRUE(parsed.lane0.empty());
    EXPECT_TRUE(parsed.lane1.empty());
    EXPECT_EQ(rans::decode_layer_bytes(layer).value(), Bytes(1000, 77));
}

// Two separate layers are used: the one of the single byte 200 is parsed to look at lane 1, which
// must stay empty with its state at the start value, and the one of 3, 4 is decoded in full.
TEST(RansLayer, OneByteUsesLaneZeroOnly) {
    const Bytes layer = RansEncoded::encode(Bytes{3, 4}).value();
    auto parsed = RansEncoded::from_bytes(RansEncoded::encode(Bytes{200}).value()).value();
    EXPECT_EQ(parsed.state1, 1u << 23);
    EXPECT_TRUE(parsed.lane1.empty());
    EXPECT_EQ(rans::decode_layer_bytes(layer).value(), (Bytes{3, 4}));
}

// A sparse table costs 3 bytes a symbol; a bitmap table costs 32 bytes plus 12 bits a symbol,
// rounded up to whole bytes. At 21 symbols that is 63 against 64, so sparse wins; at 22 it is 66
// against 65, so the bitmap does.
TEST(RansLayer, PicksTheShorterTableForm) {
    for (const int symbols : {1, 21, 22, 200, 256}) {
        Bytes data;
        for (int k = 0; k < 3000; ++k) data.push_back(static_cast<std::uint8_t>(k % symbols));
        const Bytes layer = RansEncoded::encode(data).value();
        // Byte 7 of the header is the table form, 1 for the bitmap, and the 16-bit field at byte 8
        // is the symbol count.
        EXPECT_EQ(layer[7], symbols >= 22 ? 1 : 0) << symbols;
        EXPECT_EQ(le::u16(layer.data() + 8), symbols);
        EXPECT_EQ(rans::decode_layer_bytes(layer).value(), data) << symbols;
    }
}

TEST(RansLayer, BitmapTablesOfFullAndPartWordsParseToTheEncodersFrequencies) {
    // The bitmap's four 64-value words full, empty or in part, in mixes:
    // the parsed table is the encoder's, value by value, and the layer
    // decodes to its data.
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> ranges;  // [first, last] byte values present
    };
    const Case cases[] = {
        {"every value", {{0, 255}}},
        {"full, empty, full, part", {{0, 63}, {128, 191}, {200, 201}, {250, 250}}},
        {"part, full, part, full", {{3, 3}, {40, 41}, {64, 127}, {129, 129}, {192, 255}}},
        {"one full word last", {{192, 255}}},
        {"all but one value of each word", {{1, 63}, {64, 126}, {128, 190}, {192, 254}}},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> values;
        for (const auto& [first, last] : c.ranges)
            for (int v = first; v <= last; ++v) values.push_back(static_cast<std::uint8_t>(v));
        Bytes data(values.begin(), values.end());  // each value at least once
        // The index drawn below is one pick modulo one plus another, so it never exceeds the first
        // pick and stays in range, while low indexes come up more often.
        std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
        while (data.size() < 6000) data.push_back(values[pick(rng) % (1 + pick(rng))]);  // uneven frequencies
        const Bytes layer = RansEncoded::encode(data).value();
        // Each case has at least 64 distinct values, well past the 22 where the bitmap becomes
        // shorter. If this fails, the comparisons below would no longer exercise the bitmap
        // parser, hence the assertion that stops the test.
        ASSERT_EQ(layer[7], 1) << c.what;  // the bitmap form
        EXPECT_EQ(RansEncoded::from_bytes(layer).value().frequencies, rans::normalize_frequencies(data)) << c.what;
        EXPECT_EQ(rans::decode_layer_bytes(layer).value(), data) << c.what;
    }
}

TEST(RansLayer, RoundTripsRandomData) {
    std::mt19937 rng(7);
    for (const std::size_t length : {1u, 2u, 3u, 17u, 4096u, 100000u}) {
        std::geometric_distribution<int> small(0.3);
        Bytes data(length);
        // The cap keeps a rare large draw from wrapping round in the cast to a byte.
        for (auto& b : data) b = static_cast<std::uint8_t>(std::min(small(rng), 255));
        EXPECT_EQ(rans::decode_layer_bytes(RansEncoded::encode(data).value()).value(), data) << length;
    }
}

// Encoding nothing is an error, not an empty layer; the decoder agrees by refusing a decoded
// length of zero.
TEST(RansLayer, RefusesEmptyInput) {
    EXPECT_EQ(RansEncoded::encode(Bytes{}).error().text(), "invalid_argument: rANS layer cannot be empty");
}

TEST(RansLayer, RefusesBrokenLayers) {
    Bytes data;
    // Squares modulo 5 are 0, 1 or 4, so this layer has three symbols and a sparse table, with
    // entries starting at bytes 32, 35 and 38.
    for (int k = 0; k < 500; ++k) data.push_back(static_cast<std::uint8_t>((k * k) % 5));
    const Bytes good = RansEncoded::encode(data).value();
    Bytes wide_data;
    // Forty symbols force the bitmap form: the bitmap fills bytes 32 to 63 and the 12-bit
    // frequencies take the next 60, so the lanes begin at byte 124.
    for (int k = 0; k < 500; ++k) wide_data.push_back(static_cast<std::uint8_t>(k % 40));
    const Bytes bitmap = RansEncoded::encode(wide_data).value();
    struct Case {
        const char* what;
        Bytes layer;
        std::string text;
    };
    // The layer is taken by value, so each case patches its own copy and the valid layer stays
    // intact for the next one.
    auto with = [](Bytes b, std::size_t at, std::uint8_t v) {
        b[at] = v;
        return b;
    };
    auto with_u32 = [](Bytes b, std::size_t at, std::uint32_t v) {
        le::put_u32(b.data() + at, v);
        return b;
    };
    Bytes trailing = good;
    trailing.push_back(0);
    // Each case must pass the checks that come before its own, so the edits are small. Setting
    // byte 35 to 0 makes the second symbol equal the first, which breaks the strict order;
    // clearing the lowest bit of byte 32 removes value 0 from the bitmap, leaving 39 symbols where
    // the header says 40.
    const Case cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 31), "truncated_stream: needed=32 available=31"},
        {"magic", with(good, 3, '3'), "invalid_argument: rANS layer magic must be RAN2"},
        {"version", with(good, 4, 2), "invalid_argument: unsupported rANS layer version 2"},
        {"scale", with(good, 6, 11), "invalid_argument: invalid rANS scale/reserved fields"},
        {"form", with(good, 7, 2), "invalid_argument: invalid rANS scale/reserved fields"},
        {"reserved", with(good, 10, 1), "invalid_argument: invalid rANS scale/reserved fields"},
        {"no symbols", with(good, 8, 0), "invalid_argument: rANS table must contain 1..=256 symbols"},
        {"zero length", with_u32(good, 12, 0), "invalid_argument: rANS decoded length must be non-zero"},
        {"form not canonical", with(good, 7, 1), "invalid_argument: rANS frequency table is not in its canonical compact mode"},
        {"zero frequency", with(with(good, 33, 0), 34, 0), "invalid_argument: rANS sparse table contains a zero frequency"},
        {"symbol order", with(good, 35, 0), "invalid_argument: rANS sparse symbols must be strictly increasing"},
        {"sum", with(good, 33, static_cast<std::uint8_t>(good[33] + 1)),
         "invalid_argument: rANS frequencies sum to 4097, expected 4096"},
        {"bitmap sum", with(bitmap, 64, static_cast<std::uint8_t>(bitmap[64] + 1)),
         "invalid_argument: rANS frequencies sum to 4097, expected 4096"},
        {"bitmap count", with(bitmap, 32, static_cast<std::uint8_t>(bitmap[32] & 0xFE)),
         "invalid_argument: rANS bitmap symbol count disagrees with its header"},
        {"bitmap truncated", Bytes(bitmap.begin(), bitmap.begin() + 80), "truncated_stream: needed=124 available=80"},
        {"lanes truncated", Bytes(good.begin(), good.end() - 1),
         "truncated_stream: needed=" + std::to_string(good.size()) + " available=" + std::to_string(good.size() - 1)},
        {"trailing", trailing, "invalid_argument: rANS layer contains trailing bytes"},
        {"low state", with_u32(good, 16, 5), "invalid_argument: rANS initial state is below normalization lower bound"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.layer), c.text) << c.what;
}

TEST(RansLayer, ChecksThatTheLanesEndWhereTheEncoderStarted) {
    Bytes data;
    for (int k = 0; k < 2000; ++k) data.push_back(static_cast<std::uint8_t>((k * 31) % 11));
    const Bytes good = RansEncoded::encode(data).value();
    // Shortening lane 1 by a byte (and the header with it) leaves its state
    // one byte short of renormalising.
    Bytes short_lane(good.begin(), good.end() - 1);
    // Bytes 28 to 31 hold the length of lane 1, which is stored last. Without lowering it the
    // layer would be refused as truncated before a single step was decoded.
    le::put_u32(short_lane.data() + 28, le::u32(good.data() + 28) - 1);
    const std::string text = decode_error(short_lane);
    EXPECT_TRUE(text == "invalid_argument: rANS lane 1 ended before normalization completed" ||
                text == "invalid_argument: rANS terminal states do not match the canonical lower bound")
        << text;
    // A state changed to another valid value decodes to the wrong end state.
    Bytes other_state = good;
    le::put_u32(other_state.data() + 16, le::u32(good.data() + 16) + 1);
    EXPECT_NE(decode_error(other_state), "ok");
}

TEST(RansLayer, OneSymbolLayersAreCheckedAsEveryOtherLayer) {
    // A layer of one symbol is decoded without its steps, which would never
    // move a state nor take a byte: a changed start state or lane bytes that
    // no step takes are still refused.
    const Bytes good = RansEncoded::encode(Bytes(301, 5)).value();
    Bytes other_state = good;
    // The changed state of lane 1 is still above the lower bound, so parsing accepts it; only the
    // comparison of the end state with 1 << 23 can refuse it.
    le::put_u32(other_state.data() + 20, (1u << 23) + 9);
    Bytes lane_byte = good;
    lane_byte.push_back(0x41);
    // The extra byte is declared as lane 0's, so the total size agrees with the header and the
    // refusal must come from the check for unused lane bytes, not from the one for trailing bytes.
    le::put_u32(lane_byte.data() + 24, 1);
    struct Case {
        const char* what;
        // Held by reference, so the layers above must outlive the table of cases.
        const Bytes& layer;
        std::string text;
    };
    const Case cases[] = {
        {"good", good, "ok"},
        {"start state", other_state, "invalid_argument: rANS terminal states do not match the canonical lower bound"},
        {"lane byte", lane_byte, "invalid_argument: rANS layer contains trailing renormalization bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.layer), c.text) << c.what;
    EXPECT_EQ(rans::decode_layer_bytes(good).value(), Bytes(301, 5));
}

// The limit follows from the sample count: at most 5 bytes for each of 4 samples gives the 20 in
// the message.
TEST(DecodeTokenLayer, RefusesADeclaredLengthBeyondThePageBeforeDecodingIt) {
    // One symbol keeps the state unchanged, so this layer would decode four
    // billion bytes from no lane bytes at all.
    Bytes layer = RansEncoded::encode(Bytes(3, 9)).value();
    le::put_u32(layer.data() + 12, 0xFFFFFFFFu);
    EXPECT_EQ(decode::decode_token_layer(layer, 4).error().text(),
              "invalid_argument: rANS decoded 4294967295 bytes, expected 1..=20");
}

// Each frequency is stored less one, low bits first: 0xFFF reads as 4096 and 0 as 1. The sum is
// not checked at this stage, as these three values add up to 4098 and are still accepted.
TEST(RansBitmapTable, RefusesNonZeroPadding) {
    // Three 12-bit values take 36 bits: the high half of the fifth byte is padding.
    EXPECT_EQ(rans::unpack_12bit_frequencies(Bytes{0xFF, 0x0F, 0x00, 0x00, 0x00}, 3).value(),
              (std::vector<std::uint16_t>{4096, 1, 1}));
    // Bit 4 of the last byte is the first bit after the 36 in use, so the smallest stray bit is
    // already refused.
    EXPECT_EQ(rans::unpack_12bit_frequencies(Bytes{0, 0, 0, 0, 0x10}, 3).error().text(),
              "invalid_argument: rANS 12-bit frequency table has non-zero padding");
}

TEST(DecodeTokenLayer, ParsesTheDecodedBytesAsTokens) {
    const Bytes layer = RansEncoded::encode(Bytes{2, 6, 5, 3}).value();  // a run of five 5s, then a 0
    EXPECT_EQ(decode::decode_token_layer(layer, 6).value(), (std::vector<std::uint32_t>{5, 5, 5, 5, 5, 0}));
    // Four bytes yield six samples, numbered 0 to 5. Asking for a seventh finds no bytes left, so
    // the error names sample 6.
    EXPECT_EQ(decode::decode_token_layer(layer, 7).error().text(),
              "invalid_argument: sample 6 token: truncated unsigned LEB128");
}

}  // namespace
}  // namespace qv::formats::height_codec
