// The LAS header's declarations checked against the file before anything is
// allocated, the 64-bit point count of version 1.4, and where each point
// format keeps its colour. (Whole files written by laspy are read in the
// viewer's point-cloud tests.)
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "formats/las/las_reader.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::formats::las {
namespace {

// A version 1.4 header of 375 bytes: point format 0, 20-byte records right
// after the header, unit scale, bounds 0..1.
std::vector<std::uint8_t> header_bytes(std::uint32_t legacy_count, std::uint64_t count64) {
    // The zero fill also supplies the fields not written below, among them the coordinate offsets
    // and the minimum bounds.
    std::vector<std::uint8_t> h(375, 0);
    std::memcpy(h.data(), "LASF", 4);
    h[24] = 1;
    // Minor version 4 is what gives the 64-bit count at byte 247 a meaning.
    h[25] = 4;
    foundation::util::store_le<std::uint16_t>(&h[94], 375);
    foundation::util::store_le<std::uint32_t>(&h[96], 375);
    h[104] = 0;
    foundation::util::store_le<std::uint16_t>(&h[105], 20);
    foundation::util::store_le<std::uint32_t>(&h[107], legacy_count);
    const double one = 1.0;
    for (int i = 0; i < 3; ++i) std::memcpy(&h[131 + 8 * i], &one, 8);
    // The stride is 16 because maximum and minimum alternate for each axis: the maxima lie at 179,
    // 195 and 211, and the zeros between them are the minima.
    for (int i = 0; i < 3; ++i) std::memcpy(&h[179 + 16 * i], &one, 8);
    foundation::util::store_le<std::uint64_t>(&h[247], count64);
    return h;
}

TEST(LasHeader, VersionFourteenCountsInSixtyFourBitsWhenGiven) {
    struct Case {
        std::uint32_t legacy;
        std::uint64_t count64;
        std::uint64_t expected;
    };
    // A nonzero 64-bit count wins, even over a differing legacy count (2 against 3 gives 3); a
    // zero one falls back to the legacy field.
    for (const Case& c : {Case{0, 3, 3}, Case{3, 0, 3}, Case{2, 3, 3}}) {
        // The file size is passed apart from the bytes, so the header alone is enough here; 375 +
        // 60 leaves room for exactly three records.
        auto header = parse_header(header_bytes(c.legacy, c.count64), 375 + 3 * 20);
        ASSERT_TRUE(header) << header.error().message();
        EXPECT_EQ(header->point_count, c.expected);
        EXPECT_EQ(header->max[2], 1.0);
    }
}

TEST(LasHeader, CountsTheFileCannotHoldAreRefusedWithoutOverflow) {
    // 2^63 records of 20 bytes overflow a 64-bit product; the check divides.
    struct Case {
        std::uint64_t count;
        std::uint64_t file_size;
        bool ok;
    };
    // 60 / 20 = 3 records fit, so 3 is the last count accepted. A wrapped product would let 2^63
    // through, since 2^63 · 20 is a multiple of 2^64 and comes out as 0 bytes.
    for (const Case& c : {Case{3, 375 + 60, true}, Case{4, 375 + 60, false},
                          Case{std::uint64_t{1} << 63, 375 + 60, false},
                          Case{std::numeric_limits<std::uint64_t>::max(), 375 + 60, false}}) {
        auto header = parse_header(header_bytes(0, c.count), c.file_size);
        EXPECT_EQ(header.ok(), c.ok) << c.count;
        if (!c.ok) {
            // The 60 in the message is the file size less the point data offset, not the file size
            // itself.
            EXPECT_NE(header.error().message().find("more than the 60 bytes of point data"), std::string::npos)
                << header.error().message();
        }
    }
}

TEST(LasHeader, BothCompressionBitsMarkALazFile) {
    // Each bit is tried alone, and 0x83 adds a format number beneath the flag: masking with 0x3F
    // leaves 0, 0 and 3.
    for (std::uint8_t format : {std::uint8_t{0x80}, std::uint8_t{0x40}, std::uint8_t{0x83}}) {
        auto bytes = header_bytes(1, 0);
        bytes[104] = format;
        bytes[105] = 34;  // long enough for format 3
        auto header = parse_header(bytes, 1000);
        ASSERT_TRUE(header) << header.error().message();
        EXPECT_TRUE(header->compressed);
        EXPECT_EQ(header->point_format, format & 0x3F);
    }
}

TEST(LasPoint, EachFormatKeepsItsColourWhereItsLayoutPutsIt) {
    struct Case {
        std::uint8_t format;
        // Zero can stand for no colour because byte 0 of a record belongs to the stored x.
        std::size_t rgb_at;  // 0: no colour
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 20}, Case{3, 28}, Case{4, 0}, Case{5, 28}, Case{6, 0},
                          Case{7, 30}, Case{8, 30}, Case{9, 0}, Case{10, 30}}) {
        LasHeader header;
        header.point_format = c.format;
        header.scale = {0.5, 0.25, 2.0};
        header.offset = {100.0, 0.0, -1.0};
        // The record is no longer than its format's minimum, so a colour offset is tested against
        // the tightest buffer: format 2 has 26 bytes and its colour fills 20 to 25.
        std::vector<std::uint8_t> record(min_record_length(c.format), 0);
        foundation::util::store_le<std::uint32_t>(&record[0], 10);
        // The cast stores the two's complement bits of -8. Decoding has to read them as signed, or
        // y would be about 1.07e9 rather than -2.
        foundation::util::store_le<std::uint32_t>(&record[4], static_cast<std::uint32_t>(-8));
        foundation::util::store_le<std::uint32_t>(&record[8], 3);
        foundation::util::store_le<std::uint16_t>(&record[12], 777);
        if (c.rgb_at) {
            foundation::util::store_le<std::uint16_t>(&record[c.rgb_at], 1);
            foundation::util::store_le<std::uint16_t>(&record[c.rgb_at + 2], 2);
            foundation::util::store_le<std::uint16_t>(&record[c.rgb_at + 4], 65535);
        }
        const LasPoint p = decode_point(header, record.data());
        // Stored values are scaled, then offset: 10 · 0.5 + 100 = 105, -8 · 0.25 + 0 = -2, 3 · 2 -
        // 1 = 5. These scales are powers of two, so exact comparison holds.
        EXPECT_EQ(p.x, 105.0);
        EXPECT_EQ(p.y, -2.0);
        EXPECT_EQ(p.z, 5.0);
        EXPECT_EQ(p.intensity, 777);
        ASSERT_EQ(p.rgb.has_value(), c.rgb_at != 0) << int(c.format);
        if (p.rgb) {
            EXPECT_EQ(*p.rgb, (std::array<std::uint16_t, 3>{1, 2, 65535}));
        }
    }
}

}  // namespace
}  // namespace qv::formats::las
