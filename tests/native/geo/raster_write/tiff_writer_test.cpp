// Whole files as the writer makes them, read back with the engine's TIFF
// reader: strip layout per compression, baseline tags per colour model, the
// manual writer's single strip, round trips of every dtype and band count,
// and the refusals (with what they leave on disk).
#include "geo/raster_write/tiff_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "geo/raster_read/raster_reader.hpp"
#include "geo/raster_write/interleave.hpp"
#include "geo/raster_write/manual_writer.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "written_files.hpp"

namespace qv::geo::raster_write {
namespace {

using gis::DType;
using testing::distinct_array;
using testing::Numbers;
using testing::WrittenTiff;
namespace tag = formats::tiff::tag;

WriteRasterOptions compressed(Compression compression) {
    WriteRasterOptions options;
    options.compression = compression;
    return options;
}

// Reads a little-endian value, matching the "II" byte order these files begin with: bytes 20, 0,
// 0, 0 give 20. The top byte is cast before its shift because a value of 128 or more shifted by 24
// does not fit a signed int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class TiffWriterTest : public qv::testing::TempDirTest {
protected:
    TiffWriterTest() : TempDirTest("raster-write") {}
};

// The array has 2 bands, 1 row and 2 columns, stored band after band: 10, 11 and then 20, 21.
// Interleaving puts the bands of one pixel together, giving 10, 20 for the first pixel and 11, 21
// for the second.
TEST(Interleave, PixelMajorBandMinor) {
    const auto array = *gis::RasterArray::create(std::vector<std::uint8_t>{10, 11, 20, 21}, 2, 1, 2);
    const std::vector<std::uint8_t> samples{10, 11, 20, 21};
    EXPECT_EQ(interleave_bhw<std::uint8_t>(samples, array), (std::vector<std::uint8_t>{10, 20, 11, 21}));
}

// The second argument is the bytes in a row, and the result is 1,000,000 divided by it, rounded
// up. A row of 6000 bytes gives 166.7 and so 167; a row of 999,999 just passes 1 and gives 2; a
// row of 5,000,000 still gets one whole row. PackBits ignores the row size.
TEST(RowsPerStrip, AboutAMegabyteOrOneRowUnderPackBits) {
    using formats::tiff::StripCompression;
    EXPECT_EQ(rows_per_strip(StripCompression::None, 4000), 250u);
    EXPECT_EQ(rows_per_strip(StripCompression::Lzw, 3), 333334u);
    EXPECT_EQ(rows_per_strip(StripCompression::Deflate, 6000), 167u);
    EXPECT_EQ(rows_per_strip(StripCompression::None, 999999), 2u);
    EXPECT_EQ(rows_per_strip(StripCompression::None, 1000000), 1u);
    EXPECT_EQ(rows_per_strip(StripCompression::None, 5000000), 1u);
    EXPECT_EQ(rows_per_strip(StripCompression::PackBits, 3), 1u);
}

TEST_F(TiffWriterTest, LargeGreyFloatImage) {
    const std::string file = path("grey.tif");
    // A row is 1000 float32 samples, 4000 bytes, so a strip holds 250 rows and the 1000 rows make
    // four strips of exactly 1,000,000 bytes. They follow one another from byte 8, right after the
    // file header.
    ASSERT_TRUE(write_tiff(file, distinct_array(DType::Float32, 1, 1000, 1000), {}).ok());
    const std::vector<std::uint8_t> b = qv::testing::read_file(file);
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin(), b.begin() + 4)), (std::vector<std::uint8_t>{0x49, 0x49, 0x2A, 0}));
    WrittenTiff t(file);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.numbers(tag::kRowsPerStrip), Numbers{250});
    EXPECT_EQ(t.numbers(tag::kStripOffsets), (Numbers{8, 8 + 1000000, 8 + 2000000, 8 + 3000000}));
    EXPECT_EQ(t.numbers(tag::kStripByteCounts), (Numbers{1000000, 1000000, 1000000, 1000000}));
    EXPECT_EQ(t.numbers(tag::kBitsPerSample), Numbers{32});
    EXPECT_EQ(t.numbers(tag::kSampleFormat), Numbers{3});
    EXPECT_EQ(t.numbers(tag::kPhotometric), Numbers{1});
    // The directory is the last thing in the file.
    const std::uint32_t directory = u32_at(b, 4);
    // A classic TIFF directory is a 2-byte entry count, 12 bytes per entry and a 4-byte offset of
    // the next directory. If the file ends exactly there, no out-of-line value was placed after
    // it.
    EXPECT_EQ(b.size(), directory + 2u + 12u * t.tags().size() + 4u);
}

TEST_F(TiffWriterTest, BaselineTagsOfTheColourModels) {
    struct Case {
        const char* name;
        DType dtype;
        std::size_t bands, height, width;
        Compression compression;
        // An empty strips list skips the size check, for compressed lengths that are not pinned
        // here. An empty extra list is compared like the others and expects no extra samples.
        Numbers rows, strips, bits, formats, photometric, compression_tag, extra;
    };
    // Uncompressed sizes can be worked out by hand: four float64 bands 2 wide make rows of 64
    // bytes, so 15625 rows fit a strip and the 2 rows present fill 128 bytes. Under PackBits a row
    // of 3 differing bytes becomes 4, one control byte and the 3 literals. With four bands the
    // photometric stays RGB and the fourth becomes one extra sample of unspecified meaning.
    const Case cases[] = {
        {"grey uint8", DType::UInt8, 1, 2, 3, Compression::None, {333334}, {6}, {8}, {1}, {1}, {1}, {}},
        {"grey uint8 packbits", DType::UInt8, 1, 2, 3, Compression::PackBits, {1}, {4, 4}, {8}, {1}, {1}, {32773}, {}},
        {"rgb column", DType::UInt8, 3, 10, 1, Compression::None, {333334}, {30}, {8, 8, 8}, {1, 1, 1}, {2}, {1}, {}},
        {"rgb column packbits", DType::UInt8, 3, 10, 1, Compression::PackBits, {1}, Numbers(10, 4), {8, 8, 8},
         {1, 1, 1}, {2}, {32773}, {}},
        {"four uint16", DType::UInt16, 4, 3, 2, Compression::Lzw, {62500}, {}, {16, 16, 16, 16}, {1, 1, 1, 1}, {2},
         {5}, {0}},
        {"four float64", DType::Float64, 4, 2, 2, Compression::None, {15625}, {128}, {64, 64, 64, 64}, {3, 3, 3, 3},
         {2}, {1}, {0}},
        {"rgb uint16 deflate", DType::UInt16, 3, 400, 1000, Compression::Deflate, {167}, {}, {16, 16, 16}, {1, 1, 1},
         {2}, {8}, {}},
        {"grey int32", DType::Int32, 1, 2, 2, Compression::Deflate, {125000}, {}, {32}, {2}, {1}, {8}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".tif");
        ASSERT_TRUE(write_tiff(file, distinct_array(c.dtype, c.bands, c.height, c.width), compressed(c.compression)).ok());
        WrittenTiff t(file);
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(t.numbers(tag::kRowsPerStrip), c.rows);
        if (!c.strips.empty()) {
            EXPECT_EQ(t.numbers(tag::kStripByteCounts), c.strips);
        }
        EXPECT_EQ(t.numbers(tag::kStripOffsets)[0], 8u);
        EXPECT_EQ(t.numbers(tag::kBitsPerSample), c.bits);
        EXPECT_EQ(t.numbers(tag::kSampleFormat), c.formats);
        EXPECT_EQ(t.numbers(tag::kPhotometric), c.photometric);
        EXPECT_EQ(t.numbers(tag::kCompression), c.compression_tag);
        EXPECT_EQ(t.numbers(tag::kSamplesPerPixel), Numbers{c.bands});
        EXPECT_EQ(t.numbers(tag::kExtraSamples), c.extra);
        EXPECT_EQ(t.numbers(tag::kResolutionUnit), Numbers{1});
        // The resolution is stored as a rational, so it is read through the decoder as doubles;
        // the call has to succeed and the tag has to be present before the value is unwrapped.
        auto x = t.decoder().tag_value(tag::kXResolution);
        ASSERT_TRUE(x.ok() && x->has_value());
        EXPECT_EQ(*(*x)->doubles(), std::vector<double>{1.0});
        // Leaving out PlanarConfiguration means interleaved samples, the TIFF default. The manual
        // writer does write this tag, so its absence also shows which writer made the file.
        EXPECT_FALSE(t.has(tag::kPlanarConfiguration));
        EXPECT_FALSE(t.has(tag::kPredictor));
        const std::vector<std::uint16_t> tags = t.tags();
        // TIFF requires directory entries in ascending tag order.
        EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
        // Division rounded up, because a last partial strip counts too: 400 rows at 167 a strip
        // give (400 + 166) / 167 = 3.
        const std::size_t strip_count = (c.height + c.rows[0] - 1) / c.rows[0];
        EXPECT_EQ(t.numbers(tag::kStripOffsets).size(), strip_count);
    }
}

TEST_F(TiffWriterTest, SameBytesWhateverTheThreadCount) {
    // Strips are compressed on the threads but each is one stream written
    // in strip order: many strips, odd sizes, every compression.
    struct Case {
        const char* name;
        DType dtype;
        std::size_t bands, height, width;
        Compression compression;
    };
    // The sizes are chosen so that strips do not come out even. For "rgb deflate" a row is 3003
    // bytes, so a strip holds 334 rows, and 3001 rows make eight full strips and a last one of
    // 329.
    const Case cases[] = {
        {"rgb deflate", DType::UInt8, 3, 3001, 1001, Compression::Deflate},
        {"grey float64 deflate", DType::Float64, 1, 1103, 777, Compression::Deflate},
        {"grey int16 lzw", DType::Int16, 1, 1999, 517, Compression::Lzw},
        {"grey float32 packbits", DType::Float32, 1, 301, 97, Compression::PackBits},
        {"rgb uint16 none", DType::UInt16, 3, 1201, 333, Compression::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gis::RasterArray array = distinct_array(c.dtype, c.bands, c.height, c.width);
        const std::string single = path(std::string(c.name) + "-1.tif");
        // The file written on one thread is the reference that each threaded run has to reproduce.
        ASSERT_TRUE(write_tiff(single, array, compressed(c.compression), 1).ok());
        const std::vector<std::uint8_t> expected = qv::testing::read_file(single);
        WrittenTiff t(single);
        ASSERT_TRUE(t.ok());
        // Guards the test itself: with a single strip there would be no order between strips to
        // get wrong.
        ASSERT_GT(t.numbers(tag::kStripOffsets).size(), 2u);
        for (const unsigned threads : {2u, 3u, 16u}) {
            const std::string file = path(std::string(c.name) + "-" + std::to_string(threads) + ".tif");
            ASSERT_TRUE(write_tiff(file, array, compressed(c.compression), threads).ok());
            // Comparing with == inside EXPECT_TRUE keeps a mismatch from dumping both whole files
            // into the test output.
            EXPECT_TRUE(qv::testing::read_file(file) == expected) << threads << " threads";
        }
    }
}

// A strip batch budget for one test, the default again after it.
struct StripBatchBytes {
    // The budget is a setting outside this object, shared by the write_tiff calls that follow, so
    // it is tied to a scope.
    explicit StripBatchBytes(std::uint64_t bytes) { set_strip_batch_bytes_for_test(bytes); }
    // Runs on early returns from a failed ASSERT as well, so a failing case does not pass its
    // small budget on to later tests.
    ~StripBatchBytes() { set_strip_batch_bytes_for_test(std::nullopt); }
};

TEST_F(TiffWriterTest, ManyStripBatchesGiveTheBytesOfOne) {
    // Batches of a strip a thread, or of two strips' input (the default
    // budget holds all these strips in one batch): compressed batch after
    // batch on any thread count, the file is the same bytes.
    struct Case {
        const char* name;
        DType dtype;
        std::size_t height, width;
        Compression compression;
        std::uint64_t strips;
    };
    // The strip counts follow from the one-megabyte rule. Rows of 1001 bytes give 1000 rows a
    // strip, so 3500 rows need 4 strips; rows of 517 int16 samples, 1034 bytes, give 968 and again
    // 4. PackBits puts each of the 301 rows in its own strip.
    const Case cases[] = {
        {"uint8 deflate", DType::UInt8, 3500, 1001, Compression::Deflate, 4},
        {"int16 lzw", DType::Int16, 3500, 517, Compression::Lzw, 4},
        {"float32 packbits", DType::Float32, 301, 97, Compression::PackBits, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gis::RasterArray array = distinct_array(c.dtype, 1, c.height, c.width);
        const std::string single = path(std::string(c.name) + ".tif");
        // The reference is written before any StripBatchBytes exists, hence under the default
        // budget.
        ASSERT_TRUE(write_tiff(single, array, compressed(c.compression), 1).ok());
        const std::vector<std::uint8_t> expected = qv::testing::read_file(single);
        WrittenTiff t(single);
        ASSERT_TRUE(t.ok());
        ASSERT_EQ(t.numbers(tag::kStripOffsets).size(), c.strips);
        // Uncompressed bytes of one full strip; no band factor is needed because the arrays have
        // one band. For "uint8 deflate" this is 1000 * 1001 * 1 = 1,001,000, so the larger budget
        // below is 2,002,000.
        const std::uint64_t strip_input = t.numbers(tag::kRowsPerStrip)[0] * c.width * gis::dtype_size(c.dtype);
        // A budget of 1 byte is smaller than any strip, so it also shows that a strip above the
        // budget is still written.
        for (const std::uint64_t budget : {std::uint64_t{1}, 2 * strip_input}) {
            // Lives for one pass of the budget loop, so the default is back before the next case
            // writes its reference.
            const StripBatchBytes small(budget);
            for (const unsigned threads : {1u, 2u, 3u, 16u}) {
                const std::string file = path(std::string(c.name) + "-" + std::to_string(budget) + "-" +
                                              std::to_string(threads) + ".tif");
                ASSERT_TRUE(write_tiff(file, array, compressed(c.compression), threads).ok());
                EXPECT_TRUE(qv::testing::read_file(file) == expected) << budget << " bytes, " << threads << " threads";
            }
        }
    }
}

TEST_F(TiffWriterTest, ManualWriterOneInterleavedStrip) {
    const std::string file = path("two.tif");
    // Band 0 = 0..5, band 1 = 100..105 over 2 rows of 3.
    auto array = *gis::RasterArray::create(std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 100, 101, 102, 103, 104, 105},
                                           2, 2, 3);
    ASSERT_TRUE(write_tiff(file, array, {}).ok());
    const std::vector<std::uint8_t> b = qv::testing::read_file(file);
    // The strip starts after the 8-byte header and holds 2 bands of 6 samples, 12 bytes, with the
    // two bands alternating pixel by pixel.
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 8, b.begin() + 20)),
              (std::vector<std::uint8_t>{0, 100, 1, 101, 2, 102, 3, 103, 4, 104, 5, 105}));
    EXPECT_EQ(u32_at(b, 4), 20u);  // every value fits its entry: the directory follows the strip
    WrittenTiff t(file);
    ASSERT_TRUE(t.ok());
    // Tag 284, PlanarConfiguration, is present, while the resolution tags 282, 283 and 296 are
    // not: the reverse of what BaselineTagsOfTheColourModels expects from the other writer.
    EXPECT_EQ(t.tags(), (std::vector<std::uint16_t>{256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 338, 339}));
    EXPECT_EQ(t.numbers(tag::kStripOffsets), Numbers{8});
    EXPECT_EQ(t.numbers(tag::kStripByteCounts), Numbers{12});
    // Two 16-bit values fill the 4-byte value field of the entry exactly. Three bands would need 6
    // bytes, which have to be stored outside the entry.
    EXPECT_EQ(t.numbers(tag::kBitsPerSample), (Numbers{8, 8}));
    EXPECT_EQ(t.numbers(tag::kSampleFormat), (Numbers{1, 1}));
    EXPECT_EQ(t.numbers(tag::kSamplesPerPixel), Numbers{2});
    EXPECT_EQ(t.numbers(tag::kRowsPerStrip), Numbers{2});
    EXPECT_EQ(t.numbers(tag::kPlanarConfiguration), Numbers{1});
    EXPECT_EQ(t.numbers(tag::kExtraSamples), Numbers{0});

    // Three int16 bands take this writer too, unlike three uint16 bands.
    const std::string signed_file = path("int16.tif");
    ASSERT_TRUE(write_tiff(signed_file, distinct_array(DType::Int16, 3, 2, 2), {}).ok());
    WrittenTiff s(signed_file);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.numbers(tag::kBitsPerSample), (Numbers{16, 16, 16}));
    EXPECT_EQ(s.numbers(tag::kSampleFormat), (Numbers{2, 2, 2}));
    // Three int16 bands are labelled as grey, not RGB, so one band is the grey value and the other
    // two are counted as extra samples.
    EXPECT_EQ(s.numbers(tag::kPhotometric), Numbers{1});
    EXPECT_EQ(s.numbers(tag::kExtraSamples), (Numbers{0, 0}));
    EXPECT_TRUE(s.has(tag::kPlanarConfiguration));
    EXPECT_FALSE(s.has(tag::kXResolution));
}

TEST_F(TiffWriterTest, ManualLayoutRefusalsCreateNothing) {
    const std::string file = path("refused.tif");
    // Two bands have no form in the strip writer, so the manual writer is the one left, and it
    // takes no compression. The refusal has to come before the file is opened.
    auto written = write_tiff(file, distinct_array(DType::UInt8, 2, 2, 3), compressed(Compression::Lzw));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().display(),
              "InvalidArgument: non-standard band counts only support uncompressed output in G-002a1");
    EXPECT_FALSE(std::filesystem::exists(file));
    // The number of samples per pixel is a 16-bit field, so 65535 is the largest count and 65536
    // is the first to be refused.
    written = write_tiff(file, distinct_array(DType::UInt8, 65536, 1, 1), {});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().display(), "InvalidShape: band count exceeds u16 range");
    EXPECT_FALSE(std::filesystem::exists(file));

    // Sizes too large to allocate here, checked as the writer checks them.
    const std::string byte_count = "WriteFailed: TIFF strip byte count exceeds classic TIFF range";
    // The last argument is the offset at which the strip would start, normally 8, right after the
    // header.
    auto check = [](DType dtype, std::size_t bands, std::size_t h, std::size_t w, Compression c, std::uint64_t at) {
        auto result = check_manual_layout(dtype, bands, h, w, c, at);
        return result.ok() ? std::string("ok") : result.error().display();
    };
    // The limit is the 32-bit byte count. Here 536,870,912 samples of 8 bytes make 4,294,967,296,
    // one more than fits; the next case has one sample less and passes at 4,294,967,288.
    EXPECT_EQ(check(DType::Float64, 2, 1, 268435456, Compression::None, 8), byte_count);  // 2^29 samples: 4 GiB
    EXPECT_EQ(check(DType::Float64, 1, 536870911, 1, Compression::None, 8), "ok");
    EXPECT_EQ(check(DType::UInt8, 5, 1 << 30, 1, Compression::None, 8), byte_count);
    // 4,294,967,295 bytes is the largest size a 32-bit count can hold, and it is accepted.
    EXPECT_EQ(check(DType::UInt8, 1, 0xFFFFFFFFu, 1, Compression::None, 8), "ok");
    // The strip is just 2 bytes long, so the size check passes and the refusal comes from its
    // position in the file.
    EXPECT_EQ(check(DType::UInt8, 2, 1, 1, Compression::None, 0xFFFFFFFDu),
              "WriteFailed: TIFF strip offset exceeds classic TIFF range");
    // The compression is refused first, the band count last.
    EXPECT_EQ(check(DType::Float64, 70000, 1 << 20, 1 << 20, Compression::PackBits, 8),
              "InvalidArgument: non-standard band counts only support uncompressed output in G-002a1");
    EXPECT_EQ(check(DType::Float64, 70000, 1 << 20, 1 << 20, Compression::None, 8), byte_count);
}

// Every dtype and band count in every compression it may use comes back
// from the engine's reader exactly, with its georeferencing.
TEST_F(TiffWriterTest, RoundTripEveryDtypeBandCountAndCompression) {
    const DType dtypes[] = {DType::UInt8,  DType::Int16,   DType::UInt16, DType::Int32,
                            DType::UInt32, DType::Float32, DType::Float64};
    const Compression compressions[] = {Compression::None, Compression::Lzw, Compression::Deflate,
                                        Compression::PackBits};
    int files = 0;
    for (const DType dtype : dtypes) {
        for (const std::size_t bands : {1, 2, 3, 4, 5}) {
            for (const Compression compression : compressions) {
                const auto array = distinct_array(dtype, bands, 37, 23);
                // One band has a strip layout in every dtype; three and four bands have one except
                // for Int16 and Int32. The other combinations go to the manual writer, which
                // refuses compression, so their compressed variants are skipped.
                const bool has_form = bands == 1 || ((bands == 3 || bands == 4) && dtype != DType::Int16 &&
                                                     dtype != DType::Int32);
                if (!has_form && compression != Compression::None) continue;
                SCOPED_TRACE(::testing::Message() << gis::dtype_name(dtype) << " x" << bands << " compression "
                                                << static_cast<int>(compression));
                WriteRasterOptions options = compressed(compression);
                options.transform = *gis::AffineTransform::create(30, 0, 500000, 0, -30, 4000000);
                options.crs = *crs::CrsSpec::from_string("EPSG:32631");
                // 7 can be represented exactly in all seven dtypes, so the nodata value can be
                // compared for equality after the round trip.
                options.nodata.assign(bands, 7.0);
                // Each round reuses this name and relies on write_tiff truncating the file left by
                // the round before.
                const std::string file = path("round.tif");
                ASSERT_TRUE(write_tiff(file, array, options).ok());
                auto read = raster_read::read_raster(file, std::nullopt, std::nullopt, false);
                ASSERT_TRUE(read.ok()) << read.error().display();
                EXPECT_EQ(read->array, array);
                EXPECT_EQ(read->info.transform, (gis::Coefficients{30, 0, 500000, 0, -30, 4000000}));
                ASSERT_TRUE(read->info.crs_authority.has_value());
                EXPECT_EQ(read->info.crs_authority->at("code"), "32631");
                EXPECT_EQ(read->info.nodata_per_band, options.nodata);
                ++files;
            }
        }
    }
    // Guards against a skip condition that drops too much. The 18 manual files are 7 dtypes with 2
    // and 5 bands, which is 14, plus Int16 and Int32 with 3 and 4 bands, which is 4. The total is
    // 28 + 40 + 18 = 86.
    EXPECT_EQ(files, 7 * 4 + 5 * 2 * 4 + 18);  // one band; RGB and RGB plus one; the manual writer
}

TEST_F(TiffWriterTest, FileErrors) {
    const auto array = distinct_array(DType::UInt8, 1, 2, 2);
    // The writer does not create parent folders: the system's error is passed on, and not even the
    // first folder "no" may appear.
    const std::string missing = path("no/such/folder/x.tif");
    auto written = write_tiff(missing, array, {});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().display(), "WriteFailed: No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(path("no")));

    // The length 7 is given explicitly because building the string from the literal alone would
    // stop at the NUL and leave just "a".
    written = write_tiff(std::string("a\0b.tif", 7), array, {});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().display(), "WriteFailed: file name contained an unexpected NUL byte");

    // A refusal of the tag writer comes back unchanged; the file stays for
    // the caller to remove.
    WriteRasterOptions body_fixed;
    body_fixed.crs = crs::CrsSpec{};
    body_fixed.crs->authority = crs::CrsAuthority{"QUARVEX", "301"};
    const std::string left = path("left.tif");
    written = write_tiff(left, array, body_fixed);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().display(), "InvalidCrs: QUARVEX body-fixed 3D frames cannot label a 2D raster");
    // Unlike the layout refusals above, this one comes after the file was opened. write_raster is
    // a caller that cleans up, which AFailedWriteLeavesTheOldTargetAndNoTemporary checks.
    EXPECT_TRUE(std::filesystem::exists(left));

    // An existing file is truncated, not appended to.
    const std::string again = path("again.tif");
    // The first file holds 100 * 100 float64 samples, at least 80,000 bytes, and the second just 4
    // samples of one byte. A size below 300 shows that no tail of the first remains.
    ASSERT_TRUE(write_tiff(again, distinct_array(DType::Float64, 1, 100, 100), {}).ok());
    ASSERT_TRUE(write_tiff(again, array, {}).ok());
    EXPECT_LT(std::filesystem::file_size(again), 300u);
    WrittenTiff t(again);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.decoder().width(), 2u);
}

}  // namespace
}  // namespace qv::geo::raster_write
