/*
 * Checks how stored tile bytes become float heights. Table cases feed decode_heights a byte string
 * and a SampleLayout, whose values run bits, sample format, width, height, predictor and
 * big-endian flag, and compare the whole result exactly. Predictor 1 leaves samples as stored, 2
 * undoes differences along a row and 3 rebuilds floats from byte planes. Refusals are compared by
 * their full text, and the last test calls the predictor functions directly.
 */
#include "geo/cog/sample_decoding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace qv::geo::cog {
namespace {

// Lays each value out low byte first, so 0xFFFF and 1 become FF FF 01 00. Cases with the
// big-endian flag set spell their bytes out by hand instead.
std::vector<std::uint8_t> le16(const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> out;
    for (auto v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

TEST(SampleDecodingTest, EachAcceptedSampleTypeConverts) {
    struct Case {
        const char* name;
        SampleLayout layout;
        std::vector<std::uint8_t> bytes;
        std::vector<float> expected;
    };
    // The bit patterns come from real floats and are cut up by shifts, so the byte lists below do
    // not depend on the byte order of the machine running the test.
    const auto f32 = std::bit_cast<std::uint32_t>(-2.5f);
    const auto f64 = std::bit_cast<std::uint64_t>(1.0e10);
    std::vector<std::uint8_t> f64_bytes;
    for (int i = 0; i < 8; ++i) f64_bytes.push_back(static_cast<std::uint8_t>(f64 >> (8 * i)));
    // The expected values are all exact in a float, which is why plain equality works: -2147483648
    // is a power of two, and 1.0e10 is 9765625 * 1024, whose odd part fits in 24 bits. In the
    // big-endian i16 case FF FE is -2; read in the wrong order it would be 0xFEFF, or -257.
    const Case cases[] = {
        {"u8", {8, 1, 3, 1, 1, false}, {0, 7, 255}, {0, 7, 255}},
        {"i8", {8, 2, 2, 1, 1, false}, {0xFF, 0x80}, {-1, -128}},
        {"u16", {16, 1, 2, 1, 1, false}, le16({1, 65535}), {1, 65535}},
        // 4 x 2 signed samples, one of them -1.
        {"i16", {16, 2, 4, 2, 1, false}, le16({0, 1, 2, 3, 4, 0xFFFF, 6, 7}), {0, 1, 2, 3, 4, -1, 6, 7}},
        {"i16 big-endian", {16, 2, 2, 1, 1, true}, {0xFF, 0xFE, 0x01, 0x00}, {-2, 256}},
        {"i32", {32, 2, 1, 1, 1, false}, {0x00, 0x00, 0x00, 0x80}, {-2147483648.0f}},
        {"f32", {32, 3, 1, 1, 1, false},
         {std::uint8_t(f32), std::uint8_t(f32 >> 8), std::uint8_t(f32 >> 16), std::uint8_t(f32 >> 24)}, {-2.5f}},
        {"f32 big-endian", {32, 3, 1, 1, 1, true},
         {std::uint8_t(f32 >> 24), std::uint8_t(f32 >> 16), std::uint8_t(f32 >> 8), std::uint8_t(f32)}, {-2.5f}},
        {"f64", {64, 3, 1, 1, 1, false}, f64_bytes, {1.0e10f}},
    };
    for (const Case& c : cases) {
        auto out = decode_heights(c.bytes, c.layout);
        // A failed ASSERT leaves the test, so *out is not touched when there is no value; the
        // cases after it are then not run.
        ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().text();
        EXPECT_EQ(*out, c.expected) << c.name;
    }
}

TEST(SampleDecodingTest, HorizontalPredictorSumsAlongEachRow) {
    struct Case {
        const char* name;
        SampleLayout layout;
        std::vector<std::uint8_t> bytes;
        std::vector<float> expected;
    };
    // A stored sample is the difference from its left neighbour, and the first of a row is stored
    // whole. Rows 5 1 and 7 2 give 5, 6 and 7, 9; carrying on across the row end would make the
    // third 13. In 8 bits 250 + 10 = 260 wraps to 4. In the big-endian case 0x00FF + 0x0001 is
    // 256, where adding byte by byte would lose the carry.
    const Case cases[] = {
        {"u16 row", {16, 1, 3, 1, 2, false}, le16({1, 1, 1}), {1, 2, 3}},
        {"rows restart", {16, 1, 2, 2, 2, false}, le16({5, 1, 7, 2}), {5, 6, 7, 9}},
        {"wraps around", {8, 1, 2, 1, 2, false}, {250, 10}, {250, 4}},
        // Differences are taken in the file's byte order's values, not its bytes.
        {"big-endian u16", {16, 1, 2, 1, 2, true}, {0x00, 0xFF, 0x00, 0x01}, {255, 256}},
    };
    for (const Case& c : cases) {
        auto out = decode_heights(c.bytes, c.layout);
        ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().text();
        EXPECT_EQ(*out, c.expected) << c.name;
    }
}

TEST(SampleDecodingTest, FloatingPointPredictorRebuildsSamplesFromBytePlanes) {
    // 1.0f = 3F 80 00 00 and 2.0f = 40 00 00 00; planes, most significant
    // first: 3F 40 | 80 00 | 00 00 | 00 00; then each byte minus the one before.
    const std::vector<std::uint8_t> stored{0x3F, 0x01, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00};
    // Running sums turn the stored bytes back into 3F 40 80 00 00 00 00 00, for example 40 + 40 =
    // 80 and 80 + 80 = 00 modulo 256. The planes are ordered by significance and not by the file's
    // byte order, so the flag must make no difference.
    for (bool big_endian : {false, true}) {
        auto out = decode_heights(stored, {32, 3, 2, 1, 3, big_endian});
        ASSERT_TRUE(out.ok()) << out.error().text();
        EXPECT_EQ(*out, (std::vector<float>{1.0f, 2.0f})) << big_endian;
    }
}

TEST(SampleDecodingTest, RefusalsNameWhatIsWrong) {
    struct Case {
        const char* name;
        SampleLayout layout;
        std::size_t byte_count;
        CogError::Kind kind;
        std::string message;
    };
    // 4 x 4 samples take 32 bytes as u16, 64 as f32 and 128 as f64, so 31, 63 and 127 are each one
    // byte short. The format and predictor cases get 64 bytes, enough for their grids, so that
    // length cannot be the reason for the refusal.
    const Case cases[] = {
        {"12-bit", {12, 1, 4, 4, 1, false}, 64, CogError::Kind::UnsupportedSampleFormat,
         "Unsupported sample format: bits=12, format=1"},
        {"u32", {32, 1, 4, 4, 1, false}, 64, CogError::Kind::UnsupportedSampleFormat,
         "Unsupported sample format: bits=32, format=1"},
        {"predictor 4", {16, 1, 4, 4, 4, false}, 64, CogError::Kind::InvalidIfd,
         "Invalid IFD: Unsupported TIFF predictor: 4"},
        {"u16 one byte short", {16, 1, 4, 4, 1, false}, 31, CogError::Kind::InvalidIfd,
         "Invalid IFD: Data too short for u16"},
        {"i16 short", {16, 2, 4, 4, 1, false}, 10, CogError::Kind::InvalidIfd, "Invalid IFD: Data too short for i16"},
        // Short 8-bit tiles are refused too: never padded with zeros.
        {"u8 short", {8, 1, 256, 256, 1, false}, 100, CogError::Kind::InvalidIfd,
         "Invalid IFD: Data too short for u8"},
        {"f32 short", {32, 3, 4, 4, 1, false}, 63, CogError::Kind::InvalidIfd, "Invalid IFD: Data too short: 63 < 64"},
        {"f64 short", {64, 3, 4, 4, 1, false}, 127, CogError::Kind::InvalidIfd, "Invalid IFD: Data too short for f64"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes(c.byte_count, 1);
        auto out = decode_heights(bytes, c.layout);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().kind(), c.kind) << c.name;
        EXPECT_EQ(out.error().text(), c.message) << c.name;
    }
}

TEST(SampleDecodingTest, PredictorsRefuseOddWidthsAndShortData) {
    std::vector<std::uint8_t> bytes(9, 0);
    // 3 * 3 * 1 is exactly the 9 bytes given, so only the sample width is left to refuse.
    auto three = apply_predictor(bytes, 3, 3, 1);
    ASSERT_FALSE(three.ok());
    EXPECT_EQ(three.error().text(), "Invalid IFD: Unsupported predictor sample width: 3");
    // Two-byte samples, five to a row, need 10 bytes, one more than there are.
    auto short_data = apply_predictor(bytes, 2, 5, 1);
    ASSERT_FALSE(short_data.ok());
    EXPECT_EQ(short_data.error().text(), "Invalid IFD: Data too short for predictor: 9 < 10");
    // (2^32 - 1)^2 still fits in 64 bits, but times 8 it does not, so the product has to be
    // checked before it is compared with the data length.
    auto overflow = apply_float_predictor(bytes, 8, 0xFFFFFFFFu, 0xFFFFFFFFu);
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.error().text(), "Invalid IFD: predictor payload size overflow");
}

}  // namespace
}  // namespace qv::geo::cog
