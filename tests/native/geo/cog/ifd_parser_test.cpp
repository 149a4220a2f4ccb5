/*
 * Builds small TIFF files in memory, some of them deliberately malformed, and checks what the
 * parser makes of them. Bytes from a TiffBuilder or a literal list go through the fixture's
 * parse(), which writes them to a file, opens a reader on it and returns the header or an error.
 * The reader stays in the fixture, because tile tables are looked up through it after the parse
 * and its byte count shows how much was read. Refusals are compared by their exact text, or by the
 * kind and range of the read that failed. The last test needs no file and calls the georeference's
 * inverse mapping directly.
 */
#include "geo/cog/ifd_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_builder.hpp"
#include "tile_table_values.hpp"

namespace qv::geo::cog {
namespace {

using testing::table_values;
using formats::tiff::testing::TiffBuilder;

using namespace formats::tiff::testing::tiff_tags;

// A 600 x 300 tiled image of 256-pixel tiles (3 x 2 tiles) with every field
// the parser keeps.
TiffBuilder& tiled_image(TiffBuilder& b) {
    // The grid follows from rounding up: 600 / 256 gives 3 columns and 300 / 256 gives 2 rows,
    // hence six offsets and six byte counts. The offsets are only compared as numbers; no tile is
    // read at them. The GeoKeys are a header of four shorts, whose last is the number of keys, and
    // then four shorts per key. The nodata length of 6 keeps the closing NUL of the text.
    return b.ifd()
        .longs(kWidth, {600})
        .longs(kHeight, {300})
        .shorts(kBits, {32})
        .shorts(kCompression, {8})
        .shorts(kPredictor, {3})
        .shorts(kTileWidth, {256})
        .shorts(kTileLength, {256})
        .longs(kTileOffsets, {1000, 2000, 3000, 4000, 5000, 6000})
        .longs(kTileByteCounts, {11, 12, 13, 14, 15, 16})
        .shorts(kSampleFormat, {3})
        .doubles(kPixelScale, {0.5, 0.25, 0})
        .doubles(kTiepoint, {0, 0, 0, 10, 46, 0})
        .shorts(kGeoKeys, {1, 1, 0, 1, 2048, 0, 1, 4326})
        .ascii(kNodata, std::string("-9999\0", 6));
}

// Each parse() leaves its reader in reader_, so table lookups and read statistics after it refer
// to the file parsed last.
class IfdParserTest : public qv::testing::TempDirTest {
protected:
    IfdParserTest() : TempDirTest("cog-ifd") {}

    // Every call writes a new file, f0.tif, f1.tif and so on, and replaces reader_. Tables of an
    // earlier header must therefore be read before the next call. If opening fails, the error is
    // returned and reader_ keeps its former value.
    CogResult<CogHeader> parse(const std::vector<std::uint8_t>& bytes) {
        const auto path = dir_ / ("f" + std::to_string(files_++) + ".tif");
        qv::testing::write_file(path, bytes);
        auto reader = RangeReader::open_local(path, {});
        if (!reader) return fail(std::move(reader).error());
        reader_ = reader.value();
        return parse_cog_header(*reader_);
    }

    std::shared_ptr<RangeReader> reader_;
    int files_ = 0;
};

// Checks a parsed image against the values set in tiled_image, so the two have to change together.
// The ASSERT in here ends only this helper, not the test that called it.
void expect_tiled_image(RangeReader& reader, const IfdEntry& ifd, bool big_endian) {
    EXPECT_EQ(ifd.width, 600u);
    EXPECT_EQ(ifd.height, 300u);
    EXPECT_EQ(ifd.tile_width, 256u);
    EXPECT_EQ(ifd.tile_height, 256u);
    EXPECT_EQ(ifd.tiles_across, 3u);
    EXPECT_EQ(ifd.tiles_down, 2u);
    EXPECT_EQ(ifd.bits_per_sample, 32);
    EXPECT_EQ(ifd.compression, 8);
    EXPECT_EQ(ifd.predictor, 3);
    EXPECT_EQ(ifd.sample_format, 3);
    EXPECT_EQ(table_values(reader, ifd.tile_offsets, big_endian),
              (std::vector<std::uint64_t>{1000, 2000, 3000, 4000, 5000, 6000}));
    EXPECT_EQ(table_values(reader, ifd.tile_byte_counts, big_endian),
              (std::vector<std::uint64_t>{11, 12, 13, 14, 15, 16}));
    // The text "-9999" with its closing NUL has become a number.
    EXPECT_EQ(ifd.nodata, -9999.0);
    ASSERT_TRUE(ifd.geo_reference);
    EXPECT_EQ(ifd.geo_reference->epsg_code, 4326u);
    EXPECT_EQ(ifd.geo_reference->model_pixel_scale, (std::array<double, 3>{0.5, 0.25, 0}));
    EXPECT_EQ(ifd.geo_reference->model_tiepoint, (std::array<double, 6>{0, 0, 0, 10, 46, 0}));
    EXPECT_FALSE(ifd.geo_reference->model_transformation);
}

// The same image is built in all four combinations of byte order and classic or BigTIFF layout.
// Only the two header flags may differ; the decoded numbers must not.
TEST_F(IfdParserTest, EveryFlavourAndByteOrderGivesTheSameRecord) {
    for (const bool big_endian : {false, true}) {
        for (const bool bigtiff : {false, true}) {
            TiffBuilder b(big_endian, bigtiff);
            auto header = parse(tiled_image(b).build());
            ASSERT_TRUE(header) << header.error().text();
            EXPECT_EQ(header->big_endian, big_endian);
            EXPECT_EQ(header->is_bigtiff, bigtiff);
            ASSERT_EQ(header->ifds.size(), 1u);
            SCOPED_TRACE(std::string(big_endian ? "MM" : "II") + (bigtiff ? " BigTIFF" : " classic"));
            expect_tiled_image(*reader_, header->ifds[0], big_endian);
        }
    }
}

TEST_F(IfdParserTest, BadHeadersAreRefused) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // The bytes E8 03 in little-endian order give a first directory offset of 1000, in a file of
    // 20 bytes.
    std::vector<std::uint8_t> past_end{'I', 'I', 42, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Sixteen bytes are asked for at the start whatever the flavour, so a file of 10 fails before
    // its byte order is judged. In the fourth case the directory starts at 15, the last byte of a
    // 16-byte file, and its two-byte entry count would need one byte more. The magic number 44 is
    // neither 42 for classic TIFF nor 43 for BigTIFF.
    const std::vector<Case> cases{
        {std::vector<std::uint8_t>(10, 'I'), "Invalid byte range: offset=0, length=16, file_size=10"},
        {{'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Invalid TIFF header: Invalid byte order"},
        {{'I', 'I', 44, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Invalid TIFF header: Invalid magic number: 44"},
        {{'M', 'M', 0, 42, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0}, "Invalid byte range: offset=15, length=2, file_size=16"},
        {past_end, "Invalid byte range: offset=1000, length=2, file_size=20"},
    };
    for (const Case& c : cases) {
        auto header = parse(c.bytes);
        ASSERT_FALSE(header) << c.text;
        EXPECT_EQ(header.error().text(), c.text);
    }
    // A first IFD offset of 0: no images at all.
    auto empty = parse({'I', 'I', 42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Success with an empty list is a valid result, so code that takes the first image has to
    // check for one.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->ifds.empty());
}

TEST_F(IfdParserTest, TheChainStopsAfterTwentyOneImagesAndALoopIsRefused) {
    TiffBuilder b(false, false);
    // The shift runs from 0 to 9 and starts again, giving widths 1000, 500, 250 down to 1 and
    // never 0.
    for (std::uint32_t i = 0; i < 25; ++i) b.ifd().longs(kWidth, {1000u >> (i % 10)}).longs(kHeight, {10});
    auto header = parse(b.build());
    ASSERT_TRUE(header) << header.error().text();
    // The images after the limit are dropped without an error: of the 25, levels 0 to 20 remain.
    ASSERT_EQ(header->ifds.size(), 21u);
    for (std::uint32_t i = 0; i < 21; ++i) {
        EXPECT_EQ(header->ifds[i].level, i);
        EXPECT_EQ(header->ifds[i].width, 1000u >> (i % 10));
    }

    TiffBuilder looped(false, false);
    // The third image links back to the second, counting from 0. The loop thus misses the first
    // image, and comparing offsets with the start of the chain alone would not find it.
    looped.ifd().longs(kWidth, {8}).ifd().longs(kWidth, {4}).ifd().longs(kWidth, {2}).link(2, 1);
    std::vector<std::uint64_t> offsets;
    const auto bytes = looped.build(&offsets);
    auto refused = parse(bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Invalid IFD: IFD chain loops back to offset " + std::to_string(offsets[1]));
}

// A strip is treated as a tile of the image's width and the strip's height. With 16 rows per
// strip, 100 rows need 7 strips, the last with 4 rows. A value of 500 is cut to the image's 100
// rows, a missing one means a single strip, and 0 counts as 1, which gives 100 strips.
TEST_F(IfdParserTest, StripsBecomeTilesAsWideAsTheImage) {
    struct Case {
        std::optional<std::uint32_t> rows_per_strip;
        std::uint32_t tile_height;
        std::uint32_t tiles_down;
    };
    for (const Case& c : std::vector<Case>{{16, 16, 7}, {500, 100, 1}, {std::nullopt, 100, 1}, {0, 1, 100}}) {
        TiffBuilder b(false, false);
        // The tile width of 64 stands beside strip tags and must not win: the expected width is
        // the image's 40.
        b.ifd().longs(kWidth, {40}).longs(kHeight, {100}).shorts(kTileWidth, {64});
        if (c.rows_per_strip) b.longs(kRowsPerStrip, {*c.rows_per_strip});
        b.longs(kStripOffsets, {100, 200, 300}).longs(kStripByteCounts, {7, 8, 9});
        auto header = parse(b.build());
        ASSERT_TRUE(header) << header.error().text();
        const IfdEntry& ifd = header->ifds[0];
        EXPECT_EQ(ifd.tile_width, 40u);
        EXPECT_EQ(ifd.tile_height, c.tile_height);
        EXPECT_EQ(ifd.tiles_across, 1u);
        EXPECT_EQ(ifd.tiles_down, c.tiles_down);
        // Strip entries past the strips the image has are not read.
        const std::vector<std::uint64_t> strips{100, 200, 300};
        // The file lists three strips. An image with 7 or 100 keeps all three, and an image with
        // one strip keeps only the first. A table can thus be shorter than the grid, so an index
        // has to be checked against entries and not against the tile count.
        const std::size_t kept = std::min<std::size_t>(3, c.tiles_down);
        EXPECT_EQ(table_values(*reader_, ifd.tile_offsets, false),
                  std::vector<std::uint64_t>(strips.begin(), strips.begin() + kept));
        EXPECT_EQ(ifd.tile_byte_counts.entries, kept);
    }
}

// The grid comes from the default tile size, 300 / 256 rounded up to 2 columns and one row, yet
// both tables are empty. A grid with tiles in it does not promise that any of them has a location.
TEST_F(IfdParserTest, WithoutTileOrStripTagsTheDefaultsStand) {
    TiffBuilder b(false, false);
    auto header = parse(b.ifd().longs(kWidth, {300}).longs(kHeight, {10}).build());
    ASSERT_TRUE(header);
    const IfdEntry& ifd = header->ifds[0];
    EXPECT_EQ(ifd.tile_width, 256u);
    EXPECT_EQ(ifd.tile_height, 256u);
    EXPECT_EQ(ifd.tiles_across, 2u);
    EXPECT_EQ(ifd.tiles_down, 1u);
    EXPECT_EQ(ifd.tile_offsets.entries, 0u);
    EXPECT_EQ(ifd.tile_byte_counts.entries, 0u);
    EXPECT_EQ(ifd.bits_per_sample, 8);
    EXPECT_EQ(ifd.compression, 1);
    EXPECT_EQ(ifd.predictor, 1);
    EXPECT_EQ(ifd.sample_format, 1);
    EXPECT_FALSE(ifd.nodata);
    EXPECT_FALSE(ifd.geo_reference);
}

// Every case has the height 0xFFFFFFFF, which also fixes the order of the checks: a zero tile size
// is reported before any overflow, and the column overflow before the row overflow.
TEST_F(IfdParserTest, ImpossibleTileGridsAreRefused) {
    struct Case {
        std::uint32_t width;
        std::uint32_t tile_width;
        std::uint32_t tile_height;
        std::string structured;
    };
    // In the last case the quotient, 2^31 columns, would fit 32 bits. Rounding up by adding the
    // tile width less one does not: 0xFFFFFFFF + 1 is 2^32.
    for (const Case& c : std::vector<Case>{
             {100, 0, 16, "InvalidIfd(\"tile width and height must be non-zero\")"},
             {100, 16, 0, "InvalidIfd(\"tile width and height must be non-zero\")"},
             {0xFFFFFFFF, 2, 16, "InvalidIfd(\"tile column count overflow\")"},
         }) {
        TiffBuilder b(false, false);
        b.ifd().longs(kWidth, {c.width}).longs(kHeight, {0xFFFFFFFF}).longs(kTileWidth, {c.tile_width});
        b.longs(kTileLength, {c.tile_height}).longs(kTileOffsets, {8});
        auto header = parse(b.build());
        ASSERT_FALSE(header);
        EXPECT_EQ(header.error().structured(), c.structured);
    }
    TiffBuilder b(false, false);
    // One column and no tile or strip table at all: the row count is refused even though no
    // location array depends on it.
    b.ifd().longs(kWidth, {16}).longs(kHeight, {0xFFFFFFFF}).longs(kTileWidth, {16}).longs(kTileLength, {16});
    auto header = parse(b.build());
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().text(), "Invalid IFD: tile row count overflow");
}

TEST_F(IfdParserTest, HostileCountsAreBoundedBeforeAnythingIsAllocated) {
    {
        // Two thousand million tile offsets claimed for a one-tile image:
        // only the one that names a tile is read.
        TiffBuilder b(false, false);
        // claimed() takes the field type, the count and the position of the values, so an entry
        // can announce far more than the file holds. Type 4 is a four-byte integer.
        b.ifd().longs(kWidth, {16}).longs(kHeight, {16}).longs(kTileWidth, {16}).longs(kTileLength, {16});
        b.claimed(kTileOffsets, 4, 2'000'000'000u, 8);
        auto header = parse(b.build());
        ASSERT_TRUE(header) << header.error().text();
        EXPECT_EQ(header->ifds[0].tile_offsets.entries, 1u);
    }
    {
        // Entry counts past what a directory may hold are refused from the
        // count alone, whatever the file's length.
        for (const std::uint64_t count : {std::uint64_t{4097}, std::uint64_t{1} << 40, std::uint64_t{1} << 62}) {
            // BigTIFF is used because its entry count has 64 bits. 4097 is the first count over
            // the limit, and 2^62 entries of 20 bytes come to a multiple of 2^64, so a size
            // computed in 64 bits would wrap to 0 and seem to fit.
            TiffBuilder b(false, true);
            b.ifd().longs(kWidth, {16}).entry_count_override(0, count);
            auto header = parse(b.build());
            ASSERT_FALSE(header);
            EXPECT_EQ(header.error().text(), "Invalid IFD: IFD at offset 16 declares " + std::to_string(count) +
                                                 " entries, more than the 4096 a directory may hold");
        }
        // An entry count within that bound but past the file's end.
        TiffBuilder b(false, false);
        b.ifd().longs(kWidth, {16}).entry_count_override(0, 4096);
        auto header = parse(b.build());
        ASSERT_FALSE(header);
        EXPECT_EQ(header.error().kind(), CogError::Kind::InvalidRange);
        // 4096 is still allowed, so the refusal comes from the read itself: 12 bytes for each
        // classic entry and 4 for the offset of the next directory. The two-byte count is not part
        // of this range.
        EXPECT_EQ(header.error().range().length, 4096u * 12 + 4);
    }
    {
        // Georeferencing tags claiming 2^63 values: only the values used
        // are read (three scales, the first tie point, the GeoKey header and
        // the keys it announces), so the claim costs nothing, and a tag
        // holding fewer than those is no georeference.
        TiffBuilder b(false, true);
        b.ifd().longs(kWidth, {16}).longs(kHeight, {16});
        // Both sizes would wrap to 0 in 64 bits, 2^63 times 8 bytes for the doubles and 2^63 times
        // 2 for the shorts. The three tags share position 200.
        b.claimed(kPixelScale, 12, std::uint64_t{1} << 63, 200);
        b.claimed(kTiepoint, 12, std::uint64_t{1} << 63, 200);
        b.claimed(kGeoKeys, 3, std::uint64_t{1} << 63, 200);
        auto bytes = b.build();
        // The directory has to end before 200, or the keys written below would overwrite it. The
        // padding to 256 leaves room for the longest read, six doubles from 200 to 248.
        ASSERT_LT(bytes.size(), 200u);
        bytes.resize(256, 0);
        // At 200: a GeoKey header announcing one key (EPSG 4326), read as
        // shorts; the same bytes read as doubles are tiny numbers.
        const std::vector<std::uint16_t> keys{1, 1, 0, 1, 2048, 0, 1, 4326};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Low byte first, to match the little-endian builder.
            bytes[200 + 2 * i] = static_cast<std::uint8_t>(keys[i]);
            bytes[201 + 2 * i] = static_cast<std::uint8_t>(keys[i] >> 8);
        }
        auto header = parse(bytes);
        ASSERT_TRUE(header) << header.error().text();
        ASSERT_TRUE(header->ifds[0].geo_reference);
        EXPECT_EQ(header->ifds[0].geo_reference->epsg_code, 4326u);
        EXPECT_TRUE(header->ifds[0].geo_reference->model_pixel_scale);
        EXPECT_TRUE(header->ifds[0].geo_reference->model_tiepoint);
        // In order: the file header, the entry count, five entries of 20 bytes with the 8-byte
        // next offset, three scales, six tie point values, the four-short GeoKey header, and the
        // whole key directory of eight shorts. That makes 228 bytes, and any additional read
        // changes the sum.
        EXPECT_EQ(reader_->stats().fetched_bytes.load(), 16u + 8 + (5 * 20 + 8) + 24 + 48 + 8 + 16);
    }
    {
        // The values used lying past the file's end are refused all the same.
        for (const std::uint16_t tag : {kPixelScale, kGeoKeys}) {
            TiffBuilder b(false, true);
            b.ifd().longs(kWidth, {16}).claimed(tag, tag == kGeoKeys ? 3 : 12, 1ull << 63, 1ull << 40);
            auto header = parse(b.build());
            ASSERT_FALSE(header);
            EXPECT_EQ(header.error().kind(), CogError::Kind::InvalidRange);
            // The failed range shows how little was asked for: the GeoKey header of four shorts,
            // or three doubles, and not the 2^63 values claimed.
            EXPECT_EQ(header.error().range().length, tag == kGeoKeys ? 8u : 24u);
        }
    }
}

TEST_F(IfdParserTest, AGridOfTwoToTheThirtyOneTilesIsRefusedFromItsHeader) {
    // 65536 x 32768 tiles whose location arrays claim every one of them: the
    // ranges they need run far past the file's end and are refused before
    // an array of that length is made.
    for (const bool bigtiff : {false, true}) {
        // Here the image really has as many tiles as the tables claim, 2^16 columns by 2^15 rows,
        // so cutting the claim to the grid does not help. At 8 bytes an entry a table needs 2^34
        // bytes; its start at 16 is no obstacle, its length is.
        TiffBuilder b(false, bigtiff);
        b.ifd()
            .longs(kWidth, {65536u * 16u})
            .longs(kHeight, {32768u * 16u})
            .longs(kTileWidth, {16})
            .longs(kTileLength, {16})
            .claimed(kTileOffsets, 16, std::uint64_t{1} << 31, 16)
            .claimed(kTileByteCounts, 16, std::uint64_t{1} << 31, 16);
        auto header = parse(b.build());
        ASSERT_FALSE(header) << bigtiff;
        EXPECT_EQ(header.error().kind(), CogError::Kind::InvalidRange) << bigtiff;
        EXPECT_EQ(header.error().range().offset, 16u) << bigtiff;
        EXPECT_EQ(header.error().range().length, (std::uint64_t{1} << 31) * 8) << bigtiff;
    }
}

// The whole text has to be a number once spaces and a closing NUL are off, so "12abc" gives
// nothing where a prefix parse would give 12. Unreadable text leaves the value unset and does not
// fail the file.
TEST_F(IfdParserTest, NodataTextsAreReadAsNumbers) {
    struct Case {
        std::string text;
        std::optional<double> nodata;  // NaN stands for NaN
    };
    // A 1 and 99 zeros. The first 64 digits are a 1 and 63 zeros, which is 1e63.
    const std::string hundred = "1" + std::string(99, '0');
    for (const Case& c : std::vector<Case>{
             {std::string("-9999\0", 6), -9999.0},
             {" NaN ", std::nan("")},
             {"nan", std::nan("")},
             {"0", 0.0},
             {"+2.5e1", 25.0},
             {"abc", std::nullopt},
             {"12abc", std::nullopt},
             {"", std::nullopt},
             {"\xff\xfe", std::nullopt},
             {hundred, 1e63},  // cut to its first 64 digits
         }) {
        TiffBuilder b(false, false);
        auto header = parse(b.ifd().longs(kWidth, {4}).longs(kHeight, {4}).ascii(kNodata, c.text).build());
        ASSERT_TRUE(header) << header.error().text();
        const auto& nodata = header->ifds[0].nodata;
        // Fatal, so the values below are only dereferenced when both are there.
        ASSERT_EQ(nodata.has_value(), c.nodata.has_value()) << c.text;
        if (!c.nodata) continue;
        // NaN is unequal to itself, so it needs a test of its own.
        if (std::isnan(*c.nodata)) {
            EXPECT_TRUE(std::isnan(*nodata)) << c.text;
        } else {
            EXPECT_EQ(*nodata, *c.nodata) << c.text;
        }
    }
}

// After the header each key takes four shorts: its id, where the value is stored, a count and the
// value. The projected key 3072 takes precedence over the geographic 2048, and it does so even
// when its code is unusable: 32767 beside a good 4326 gives no code at all, not 4326.
TEST_F(IfdParserTest, GeoKeysGiveTheProjectedCodeFirstAndOnlyUsableCodes) {
    struct Case {
        std::vector<std::uint16_t> keys;
        std::optional<std::uint32_t> epsg;
    };
    for (const Case& c : std::vector<Case>{
             {{1, 1, 0, 2, 2048, 0, 1, 4326, 3072, 0, 1, 32633}, 32633},
             {{1, 1, 0, 2, 2048, 0, 1, 4326, 3072, 0, 1, 32767}, std::nullopt},
             {{1, 1, 0, 1, 2048, 0, 1, 4326}, 4326},
             {{1, 1, 0, 1, 2048, 0, 1, 0}, std::nullopt},
             {{1, 1, 0, 1, 2048, 34736, 1, 4326}, std::nullopt},  // stored elsewhere: not looked at
             {{1, 1, 0, 2, 2048, 0, 1, 4326, 2048, 0, 1, 4269}, 4269},  // the later entry wins
             {{1, 1, 0, 5, 2048, 0, 1, 4326}, 4326},  // more keys claimed than present
             {{1, 1, 0}, std::nullopt},
         }) {
        TiffBuilder b(false, false);
        b.ifd().longs(kWidth, {4}).longs(kHeight, {4}).doubles(kPixelScale, {1, 1, 0}).shorts(kGeoKeys, c.keys);
        auto header = parse(b.build());
        ASSERT_TRUE(header) << header.error().text();
        const auto& geo = header->ifds[0].geo_reference;
        // Without a usable code there is no georeference, although every image here has a pixel
        // scale.
        ASSERT_EQ(geo.has_value(), c.epsg.has_value());
        if (geo) {
            EXPECT_EQ(geo->epsg_code, *c.epsg);
        }
    }
    TiffBuilder b(false, false);
    // Keys stored as four-byte integers are an error for the file, unlike a missing or unusable
    // code, which only leaves the georeference out.
    b.ifd().longs(kWidth, {4}).longs(kGeoKeys, {1, 1, 0, 1, 2048, 0, 1, 4326});
    auto refused = parse(b.build());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Invalid IFD: GeoKeyDirectory uses unsupported TIFF field type 4");
}

TEST_F(IfdParserTest, GeoreferencingArraysKeepOnlyWhatTheyNeed) {
    TiffBuilder b(true, false);
    // Two scales are fewer than the three needed, so the scale is left unset while the rest of the
    // georeference stands. The file is big-endian, so the doubles have to be swapped as well.
    b.ifd().longs(kWidth, {4}).longs(kHeight, {4}).doubles(kPixelScale, {2, 3});
    // Two tie points of six values each, of which the first is kept.
    b.doubles(kTiepoint, {0, 0, 0, 100, 200, 0, 5, 5, 0, 110, 190, 0});
    b.doubles(kTransformation, {2, 0, 0, 100, 0, -2, 0, 200, 0, 0, 0, 0, 0, 0, 0, 1});
    b.shorts(kGeoKeys, {1, 1, 0, 1, 3072, 0, 1, 32633});
    auto header = parse(b.build());
    ASSERT_TRUE(header) << header.error().text();
    const auto& geo = header->ifds[0].geo_reference;
    ASSERT_TRUE(geo);
    EXPECT_FALSE(geo->model_pixel_scale);
    EXPECT_EQ(geo->model_tiepoint, (std::array<double, 6>{0, 0, 0, 100, 200, 0}));
    ASSERT_TRUE(geo->model_transformation);
    // The matrix is stored row by row, so index 3 is the x offset.
    EXPECT_EQ((*geo->model_transformation)[3], 100.0);

    TiffBuilder floats(false, false);
    // Type 11 is the four-byte float. It is refused and not widened to double.
    floats.ifd().longs(kWidth, {4}).doubles(kPixelScale, {1, 1, 0}, 11);
    auto refused = parse(floats.build());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Invalid IFD: GeoTIFF floating tag uses unsupported TIFF field type 11");
}

// With scale and tie point, x 102 is 2 units right of 100 and y 198 is 2 units below 200, which at
// 2 units per pixel is column 1, row 1. Rows grow downwards while y grows upwards.
TEST(GeoReference, ModelToPixelInvertsTheTransformOrScaleAndTiepoint) {
    GeoReference scale_tie;
    scale_tie.model_pixel_scale = std::array<double, 3>{2, 2, 0};
    scale_tie.model_tiepoint = std::array<double, 6>{0, 0, 0, 100, 200, 0};
    auto pixel = scale_tie.model_to_pixel(102, 198);
    ASSERT_TRUE(pixel);
    EXPECT_EQ(*pixel, (std::pair<double, double>{1.0, 1.0}));

    GeoReference affine;
    affine.model_transformation = std::array<double, 16>{2, 0.5, 0, 100, 0.25, -2, 0, 200, 0, 0, 0, 0, 0, 0, 0, 1};
    // The forward mapping of pixel (3, 5), inverted again.
    const double x = 2 * 3 + 0.5 * 5 + 100, y = 0.25 * 3 - 2 * 5 + 200;
    auto back = affine.model_to_pixel(x, y);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->first, 3.0, 1e-12);
    EXPECT_NEAR(back->second, 5.0, 1e-12);

    struct Refused {
        GeoReference geo;
        double x;
        std::string text;
    };
    // Determinant 1e-17: below the double epsilon.
    GeoReference singular;
    singular.model_transformation = std::array<double, 16>{1e-9, 0, 0, 0, 0, 1e-8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    GeoReference flat_scale = scale_tie;
    // Only the y scale is 0, which is enough, as the row is found by dividing by it.
    flat_scale.model_pixel_scale = std::array<double, 3>{2, 0, 0};
    GeoReference scale_only;
    scale_only.model_pixel_scale = std::array<double, 3>{2, 2, 0};
    for (const Refused& c : std::vector<Refused>{
             {singular, 1, "Invalid IFD: GeoTIFF ModelTransformation is not invertible"},
             {flat_scale, 1, "Invalid IFD: GeoTIFF ModelPixelScale is not invertible"},
             {scale_only, 1, "Invalid IFD: GeoTIFF requires ModelTransformation or ModelPixelScale+ModelTiepoint"},
             {scale_tie, std::nan(""), "Invalid IFD: GeoTIFF inverse transform produced non-finite pixels"},
         }) {
        // The last case has a valid georeference and a NaN coordinate, so its error concerns the
        // computed pixel and not the tags.
        auto refused = c.geo.model_to_pixel(c.x, 1);
        ASSERT_FALSE(refused) << c.text;
        EXPECT_EQ(refused.error().text(), c.text);
    }
}

}  // namespace
}  // namespace qv::geo::cog
