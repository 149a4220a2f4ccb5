// read_raster_data and read_raster on hand-built files: the band-planar
// split, band and window selection, masks and their warnings, the raw strip
// fallback, and hostile headers refused before anything large is allocated.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "geo/raster_read/pixel_reader.hpp"
#include "geo/raster_read/raster_reader.hpp"
#include "striped_tiff.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::raster_read {
namespace {

using namespace raster_read::testing;

// Each test describes a small TIFF with StripedTiff, writes it to a temporary directory through
// the fixture and reads it back with read_raster_data or read_raster. Sample values are chosen so
// that band and pixel can be read off them, which makes a misplaced sample visible. Results are
// band-planar whatever the layout in the file. Refusals are checked by error kind, message or
// both. The oversized headers are read in a forked child with limited memory, so their files must
// be written before the fork.
void georeference(TiffBuilder& b) {
    // Pixels are 10 units wide and high, and the raster's upper left corner is at (500000,
    // 4000000). The window origins expected further down follow from these numbers. The fourth
    // value of the geo key header counts the keys, so it must grow if another key is added.
    b.doubles(tags::kPixelScale, {10, 10, 0})
        .doubles(tags::kTiepoint, {0, 0, 0, 500000, 4000000, 0})
        .shorts(tags::kGeoKeys, {1, 1, 0, 1, 3072, 0, 1, 32633});
}

// r0 g0 b0 r1 g1 b1 ... of a 2 x 2 uint8 image, per-band nodata 1, 2, 3.
StripedTiff rgb_file() {
    StripedTiff t;
    t.width = 2;
    t.height = 2;
    t.bands = 3;
    // The tens digit tells the band and the units digit the pixel: 21 is band 3 of pixel 1.
    t.strips = {{0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}};
    t.extra = [](TiffBuilder& b) {
        georeference(b);
        b.ascii(tags::kImageDescription, "quarvex:nodata_per_band=1,2,3");
    };
    return t;
}

class RasterReaderTest : public qv::testing::TempDirTest {
protected:
    RasterReaderTest() : TempDirTest("raster-reader") {}
    // Writes the bytes under the test's own directory and returns the full path, ready to pass to
    // a reader.
    std::string file(const std::string& name, const Bytes& bytes) {
        const std::string p = path(name);
        write_file(p, bytes);
        return p;
    }
};

TEST_F(RasterReaderTest, InterleavedPixelsBecomeBandPlanes) {
    auto pixels = raster_read::read_raster_data(file("rgb.tif", rgb_file().build()));
    ASSERT_TRUE(pixels) << pixels.error().display();
    EXPECT_EQ(pixels->array.bands(), 3u);
    EXPECT_EQ(pixels->array.height(), 2u);
    EXPECT_EQ(pixels->array.width(), 2u);
    // The sample of band b (from 0) at pixel p moves from p * 3 + b to b * 4 + p. For example 21
    // moves from index 5 to index 9.
    EXPECT_EQ(*pixels->array.data().get<std::uint8_t>(),
              (std::vector<std::uint8_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
    EXPECT_EQ(pixels->info.band_count, 3u);
}

TEST_F(RasterReaderTest, BandsAndWindows) {
    const std::string rgb = file("rgb.tif", rgb_file().build());
    auto full = read_raster(rgb, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(full) << full.error().display();
    // Without a window or a mask request these fields stay unset, while bands is still filled with
    // the full selection.
    EXPECT_FALSE(full->window);
    EXPECT_FALSE(full->window_transform);
    EXPECT_FALSE(full->mask);
    EXPECT_EQ(full->bands, (BandSelection{1, 2, 3}));
    EXPECT_TRUE(full->info.is_georeferenced);

    // The selection's order is kept, not sorted: band 3's plane comes first, and the nodata list
    // is reordered with it, both in the result and in its info.
    auto picked = read_raster(rgb, BandSelection{3, 1}, std::nullopt, false);
    ASSERT_TRUE(picked) << picked.error().display();
    EXPECT_EQ(*picked->array.data().get<std::uint8_t>(), (std::vector<std::uint8_t>{20, 21, 22, 23, 0, 1, 2, 3}));
    EXPECT_EQ(picked->nodata_per_band, (std::vector<std::optional<double>>{3.0, 1.0}));
    EXPECT_EQ(picked->info.nodata_per_band, picked->nodata_per_band);
    EXPECT_EQ(picked->info.band_count, 2u);

    // A window covering the whole raster is still a window: it gets a window_transform, equal to
    // the source's transform, where the read without a window has none.
    auto whole = read_raster(rgb, std::nullopt, gis::PixelWindow{0, 0, 2, 2}, false);
    ASSERT_TRUE(whole) << whole.error().display();
    ASSERT_TRUE(whole->window_transform);
    EXPECT_EQ(whole->window_transform->coefficients(), *full->info.transform);

    // Column 1, row 1 is pixel 1 * 2 + 1 = 3, and band 2 holds 13 there. The origin moves one
    // pixel right and one down: 500000 + 10 and 4000000 - 10, since rows run southwards.
    auto corner = read_raster(rgb, BandSelection{2}, gis::PixelWindow{1, 1, 1, 1}, false);
    ASSERT_TRUE(corner) << corner.error().display();
    EXPECT_EQ(*corner->array.data().get<std::uint8_t>(), (std::vector<std::uint8_t>{13}));
    EXPECT_EQ(corner->info.width, 1u);
    EXPECT_EQ(corner->window_transform->c(), 500010.0);
    EXPECT_EQ(corner->window_transform->f(), 3999990.0);

    struct Case {
        std::optional<BandSelection> bands;
        gis::PixelWindow window;
        const char* message;
    };
    // Some cases break two rules and pin which is reported: a zero width wins over lying outside,
    // and a duplicate wins over the out-of-range 9. INT64_MAX as the column offset would overflow
    // if the width were simply added to it.
    const Case refused[] = {
        {std::nullopt, {7, 7, 0, 1}, "window width and height must be positive"},
        {std::nullopt, {2, 0, 1, 1}, "window must be inside raster extent; read_raster does not support boundless windows"},
        {std::nullopt, {INT64_MAX, 0, 1, 1},
         "window must be inside raster extent; read_raster does not support boundless windows"},
        {BandSelection{2, 2, 9}, {0, 0, 1, 1}, "duplicate band selections are not supported"},
        {BandSelection{4}, {0, 0, 1, 1}, "band 4 is out of range; bands are 1-based and raster has 3 bands"},
    };
    for (const Case& c : refused) {
        auto got = read_raster(rgb, c.bands, c.window, false);
        ASSERT_FALSE(got) << c.message;
        EXPECT_EQ(got.error().kind(), gis::GisError::Kind::InvalidArgument);
        EXPECT_EQ(got.error().message(), c.message);
    }

    // The content is a valid TIFF, so the refusal comes from the file name alone. The upper-case
    // extension below is accepted.
    write_file(path("dem.tif.gz"), rgb_file().build());
    auto gz = read_raster(path("dem.tif.gz"), std::nullopt, std::nullopt, false);
    ASSERT_FALSE(gz);
    EXPECT_EQ(gz.error().message(), "G-002a1 read_raster_info supports local TIFF/GeoTIFF only: " + path("dem.tif.gz"));
    EXPECT_TRUE(read_raster(file("dem.TIF", rgb_file().build()), std::nullopt, std::nullopt, false));
}

// A window is decoded from the chunks it meets alone: every window of
// interleaved and separated strips, and of strips the raw reader takes
// (three in the file where RowsPerStrip names one), holds what the whole
// image holds there.
TEST_F(RasterReaderTest, EveryWindowHoldsTheWholeImagesPixels) {
    // Band 1 holds y * 3 + x and band 2 the same plus 100, so each sample names its band and
    // position.
    StripedTiff chunky;  // 3 x 5, two uint8 bands interleaved, strips of 2 rows
    chunky.width = 3;
    chunky.height = 5;
    chunky.bands = 2;
    // Five rows in strips of two leave one row for the last strip, which holds 6 bytes instead of
    // 12.
    chunky.rows_per_strip = 2;
    chunky.strips = {{0, 100, 1, 101, 2, 102, 3, 103, 4, 104, 5, 105},
                     {6, 106, 7, 107, 8, 108, 9, 109, 10, 110, 11, 111},
                     {12, 112, 13, 113, 14, 114}};
    StripedTiff planar = chunky;  // the same pixels, one plane per band
    // Separate planes double the strip count to six: the first three carry band 1, the next three
    // band 2.
    planar.strips = {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}, {12, 13, 14},
                     {100, 101, 102, 103, 104, 105}, {106, 107, 108, 109, 110, 111}, {112, 113, 114}};
    planar.extra = [](TiffBuilder& b) { b.shorts(tags::kPlanar, {2}); };
    StripedTiff raw = chunky;
    // With no RowsPerStrip the image counts as one strip, yet three are stored. Their 5 + 13 + 12
    // bytes make up the 3 * 5 * 2 = 30 of the image. The first cut falls inside pixel 2, between
    // its 2 and its 102, so strips cannot be mapped to rows here.
    raw.rows_per_strip.reset();
    raw.strips = {{0, 100, 1, 101, 2}, {102, 3, 103, 4, 104, 5, 105, 6, 106, 7, 107, 8, 108},
                  {9, 109, 10, 110, 11, 111, 12, 112, 13, 113, 14, 114}};
    for (const auto& [name, tiff] : {std::pair{"chunky.tif", chunky}, {"planar.tif", planar}, {"raw.tif", raw}}) {
        SCOPED_TRACE(name);
        const std::string p = file(name, tiff.build());
        // Goes through each size and position that fits: 15 row ranges times 6 column ranges, 90
        // windows per file.
        for (std::uint32_t h = 1; h <= 5; ++h) {
            for (std::uint32_t w = 1; w <= 3; ++w) {
                for (std::int64_t row = 0; row + h <= 5; ++row) {
                    for (std::int64_t col = 0; col + w <= 3; ++col) {
                        auto got = read_raster(p, std::nullopt, gis::PixelWindow{col, row, w, h}, false);
                        ASSERT_TRUE(got) << got.error().display();
                        std::vector<std::uint8_t> expected;
                        for (std::uint8_t band : {0, 100}) {
                            for (std::int64_t y = row; y < row + h; ++y) {
                                for (std::int64_t x = col; x < col + w; ++x) {
                                    // The band loop runs over the offsets 0 and 100, not band
                                    // numbers. Row 2, column 1 of the second band gives 100 + 2 *
                                    // 3 + 1 = 107.
                                    expected.push_back(static_cast<std::uint8_t>(band + y * 3 + x));
                                }
                            }
                        }
                        EXPECT_EQ(*got->array.data().get<std::uint8_t>(), expected)
                            << col << " " << row << " " << w << " " << h;
                    }
                }
            }
        }
    }
}

TEST_F(RasterReaderTest, MasksAndTheirWarnings) {
    StripedTiff empty;
    empty.width = 3;
    empty.height = 1;
    empty.bits = 32;
    empty.format = 3;
    // Two pixels equal the declared nodata and the middle one is NaN, so no pixel is valid
    // although the nodata value alone would leave one.
    empty.strips = {encode(std::vector<float>{-9999, NAN, -9999}, false)};
    empty.extra = [](TiffBuilder& b) { b.ascii(tags::kNodata, "-9999"); };
    auto read = read_raster(file("empty.tif", empty.build()), std::nullopt, std::nullopt, true);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->mask, (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(gis::warnings_with_code(read->warnings, "empty_raster").size(), 1u);
    // The empty-raster warning belongs to this read with its mask, not to the raster's info. The
    // read's list is the info's list plus that one entry.
    EXPECT_TRUE(gis::warnings_with_code(read->info.warnings, "empty_raster").empty());
    EXPECT_EQ(read->warnings.size(), read->info.warnings.size() + 1);

    StripedTiff mixed;
    mixed.width = 2;
    mixed.height = 1;
    mixed.bands = 2;
    mixed.bits = 16;
    mixed.format = 2;
    mixed.strips = {encode(std::vector<std::int16_t>{0, 5, -9999, -9999}, false)};
    mixed.extra = [](TiffBuilder& b) {
        georeference(b);
        b.ascii(tags::kImageDescription, "quarvex:nodata_per_band=0,-9999");
    };
    auto two = read_raster(file("mixed.tif", mixed.build()), std::nullopt, std::nullopt, true);
    ASSERT_TRUE(two) << two.error().display();
    // Pixel 0 holds (0, 5), pixel 1 (-9999, -9999): planes 0 -9999 | 5 -9999.
    EXPECT_EQ(two->mask, (std::vector<std::uint8_t>{0, 1, 1, 0}));
    // The mismatch warning describes the raster, so it stands in the info and in the read's list,
    // once in each.
    EXPECT_EQ(gis::warnings_with_code(two->info.warnings, "per_band_nodata_mismatch").size(), 1u);
    EXPECT_EQ(gis::warnings_with_code(two->warnings, "per_band_nodata_mismatch").size(), 1u);
    EXPECT_TRUE(gis::warnings_with_code(two->warnings, "empty_raster").empty());
}

TEST_F(RasterReaderTest, StripsTheDecoderRefusesAreReadRaw) {
    // One strip by RowsPerStrip (absent: the whole image), three in the file.
    StripedTiff t;
    t.width = 3;
    t.height = 3;
    // The strips hold 4, 3 and 2 bytes, cut without regard to the rows of 3. Joined in order they
    // give the nine pixels.
    t.strips = {{1, 2, 3, 4}, {5, 6, 7}, {8, 9}};
    auto pixels = raster_read::read_raster_data(file("split.tif", t.build()));
    ASSERT_TRUE(pixels) << pixels.error().display();
    EXPECT_EQ(*pixels->array.data().get<std::uint8_t>(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(RasterReaderTest, BrokenChunksReportTheDecoder) {
    // A stored zlib block of 10 zero bytes (with its Adler-32) where the
    // 16 x 16 strip needs 256: short chunks are errors, never padded.
    const Bytes short_deflate{0x78, 0x01, 0x01, 0x0a, 0x00, 0xf5, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0a, 0x00, 0x01};
    struct Case {
        const char* name;
        std::uint16_t compression;
        Bytes strip;
        const char* message_start;
    };
    // The first two cases pin only the chunk prefix of the message, the uncompressed one also pins
    // the sizes: 200 bytes stored against 16 * 16 = 256.
    const Case cases[] = {
        {"lzw", 5, Bytes(40, 0xff), "TIFF chunk 0: "},
        {"deflate", 8, short_deflate, "TIFF chunk 0: "},
        {"short", 1, Bytes(200, 7), "TIFF chunk 0: uncompressed chunk holds 200 bytes, expected 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StripedTiff t;
        t.width = 16;
        t.height = 16;
        t.compression = c.compression;
        t.strips = {c.strip};
        auto pixels = raster_read::read_raster_data(file(std::string(c.name) + ".tif", t.build()));
        ASSERT_FALSE(pixels);
        EXPECT_EQ(pixels.error().kind(), gis::GisError::Kind::InvalidRaster);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(pixels.error().message().rfind(c.message_start, 0), 0u) << pixels.error().message();
        // The raw reader's refusal is dropped.
        EXPECT_EQ(pixels.error().message().find("strip"), std::string::npos) << pixels.error().message();
    }
}

// Runs `body` in a child whose address space is capped at 1 GiB: a reader
// that allocated from the header's claim would fail there instead of
// answering.
void in_capped_child(const std::function<bool()>& body) {
    // Assertions made in the child would not reach the parent's test result, so the body must
    // report through its return value, which becomes the exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to leave through _exit. If it returned, it would run the rest of the test and
    // the fixture's cleanup a second time, on the directory the parent still uses.
    if (child == 0) {
        const rlimit cap{std::uint64_t{1} << 30, std::uint64_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &cap);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal must stop
    // the check here.
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RasterReaderTest, HostileHeadersAreRefusedBeforeAllocating) {
    StripedTiff huge;
    huge.width = 100000;
    huge.height = 100000;
    huge.bits = 64;
    huge.format = 3;
    huge.strips = {Bytes(8, 0)};
    const Bytes bytes = huge.build();
    // The point of the case is the contrast: at most 200 bytes on disk claim 100000 * 100000 * 8 =
    // 80 billion bytes of pixels.
    ASSERT_LE(bytes.size(), 200u);
    const std::string huge_file = file("huge.tif", bytes);

    StripedTiff thin;  // in budget, but its tables name one strip of 8000
    thin.width = 8000;
    thin.height = 8000;
    // 8000 * 8000 one-byte pixels are 64 million bytes, well under the budget, so only the strip
    // table can give the file away: one row per strip calls for 8000 entries and it has one.
    thin.rows_per_strip = 1;
    thin.strips = {Bytes(8000, 0)};
    const std::string thin_file = file("thin.tif", thin.build());

    in_capped_child([&] {
        auto got = raster_read::read_raster_data(huge_file);
        // The error is read only after !got holds. The order of these operands matters.
        return !got && got.error().kind() == gis::GisError::Kind::InvalidRaster &&
               got.error().message() ==
                   "TIFF image of 100000x100000 pixels of 8 bytes each exceeds the decode budget of 2147483648 bytes";
    });
    in_capped_child([&] {
        auto got = raster_read::read_raster_data(thin_file);
        return !got && got.error().message() == "TIFF StripOffsets table holds 1 entries, the image has 8000 chunks";
    });
}

}  // namespace
}  // namespace qv::geo::raster_read
