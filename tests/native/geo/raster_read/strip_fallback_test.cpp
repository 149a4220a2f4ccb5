// The raw strip reader and its byte helpers, on hand-built striped files
// whose strips need not follow RowsPerStrip.
#include <gtest/gtest.h>

#include "geo/raster_read/strip_fallback.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"
#include "striped_tiff.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::raster_read {
namespace {

using namespace raster_read::testing;

class StripFallbackTest : public qv::testing::TempDirTest {
protected:
    StripFallbackTest() : TempDirTest("strip-fallback") {}

    // Goes through a real file: the metadata reader supplies the RasterInfo, and the strip reader
    // is asked for the whole height. EXPECT_TRUE does not leave the function, so a metadata
    // failure is returned explicitly before info is dereferenced.
    gis::GisResult<gis::RasterData> read(const std::string& name, const Bytes& bytes) {
        const std::string file = path(name);
        write_file(file, bytes);
        auto info = tiff_metadata::read_raster_info(file);
        EXPECT_TRUE(info) << info.error().display();
        if (!info) return gis::fail(std::move(info).error());
        return read_uncompressed_strips(file, *info, 0, info->height);
    }
};

// 2 bands of uint16, 3 x 4 pixels, interleaved.
std::vector<std::uint16_t> two_band_samples() {
    std::vector<std::uint16_t> v;
    // 24 samples are 3 x 4 pixels x 2 bands. The largest is 23 * 2731 + 1 = 62814, so nothing
    // wraps in 16 bits, and no sample has two equal bytes, so a missed byte swap changes each of
    // them.
    for (std::uint16_t i = 0; i < 24; ++i) v.push_back(static_cast<std::uint16_t>(i * 2731 + 1));
    return v;
}

// strip_pixels counts pixels, not samples or rows, and must sum to at most 12 or the iterators run
// past the samples. With {5, 4, 3} the strips start at samples 0, 10 and 18. They are encoded here
// because the builder appends strip bytes as they are.
StripedTiff two_band_file(bool big_endian, const std::vector<std::size_t>& strip_pixels) {
    StripedTiff t;
    t.big_endian = big_endian;
    t.width = 3;
    t.height = 4;
    t.bands = 2;
    t.bits = 16;
    const auto samples = two_band_samples();
    std::size_t at = 0;
    for (std::size_t pixels : strip_pixels) {
        t.strips.push_back(encode(std::vector<std::uint16_t>(samples.begin() + at, samples.begin() + at + pixels * 2),
                                  big_endian));
        at += pixels * 2;
    }
    return t;
}

TEST_F(StripFallbackTest, BigEndianStripsReadLikeOneLittleEndianStrip) {
    // Three strips of 5, 4 and 3 pixels: no RowsPerStrip describes them.
    auto big = read("big.tif", two_band_file(true, {5, 4, 3}).build());
    auto little = read("little.tif", two_band_file(false, {12}).build());
    ASSERT_TRUE(big) << big.error().display();
    ASSERT_TRUE(little) << little.error().display();
    EXPECT_EQ(*big, *little);
    // Equality of the two reads alone would also hold if both were wrong in the same way; this
    // ties them to the known samples.
    EXPECT_EQ(*little->get<std::uint16_t>(), two_band_samples());
}

TEST_F(StripFallbackTest, StripSizesMustMatchTheImage) {
    StripedTiff longer = two_band_file(false, {6, 6});
    // Each strip really holds 6 pixels x 2 bands x 2 bytes = 24 bytes. The tag claims one more for
    // the second, giving 49 against the 48 the image needs.
    longer.byte_counts = std::vector<std::uint32_t>{24, 25};
    longer.trailer = {0};  // the extra byte lies inside the file
    auto more = read("more.tif", longer.build());
    ASSERT_FALSE(more);
    EXPECT_EQ(more.error().kind(), gis::GisError::Kind::InvalidRaster);
    EXPECT_EQ(more.error().message(), "TIFF strip data has 49 bytes, expected 48");

    StripedTiff truncated = two_band_file(false, {6, 6});
    Bytes bytes = truncated.build();
    // The tag still claims 24 + 24 = 48 bytes, so the total is right and the failure comes from
    // reading past the end of the file, hence Io and not InvalidRaster.
    bytes.pop_back();  // the last strip misses its last byte
    auto past_end = read("short.tif", bytes);
    ASSERT_FALSE(past_end);
    EXPECT_EQ(past_end.error().kind(), gis::GisError::Kind::Io);
}

TEST_F(StripFallbackTest, RefusesWhatItDoesNotRead) {
    StripedTiff lzw = two_band_file(false, {12});
    // Only the tag changes and the strip stays raw, so the refusal has to come from the metadata.
    lzw.compression = 5;
    auto compressed = read("lzw.tif", lzw.build());
    ASSERT_FALSE(compressed);
    EXPECT_EQ(compressed.error().message(), "raw strip fallback only supports uncompressed striped TIFFs");

    StripedTiff planar = two_band_file(false, {12});
    planar.extra = [](TiffBuilder& b) { b.shorts(tags::kPlanar, {2}); };
    auto separated = read("planar.tif", planar.build());
    ASSERT_FALSE(separated);
    EXPECT_EQ(separated.error().message(), "raw strip fallback only supports chunky planar configuration");

    gis::RasterInfo mixed = gis::RasterInfo::create("x.tif", 1, 1, 2);
    mixed.tiling = "striped";
    mixed.compression = "NONE";
    // x.tif is never written: the dtype errors below, rather than Io, show that the dtypes are
    // checked before the file is opened. The tiling and compression set above are the ones the
    // reader accepts.
    mixed.dtype_per_band = {"uint8", "int16"};
    auto refused = read_uncompressed_strips(path("x.tif"), mixed, 0, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), gis::GisError::Kind::UnsupportedDType);
    EXPECT_EQ(refused.error().message(), "mixed per-band TIFF dtypes are not supported");

    mixed.dtype_per_band.clear();
    EXPECT_EQ(read_uncompressed_strips(path("x.tif"), mixed, 0, 1).error().message(), "raster has no dtype metadata");
}

TEST_F(StripFallbackTest, ByteOrderMark) {
    write_file(path("ii.tif"), {'I', 'I', 42, 0});
    write_file(path("mm.tif"), {'M', 'M', 0, 42});
    write_file(path("im.tif"), {'I', 'M', 42, 0});
    // Too short to hold the two-byte mark, so this is a failed read and not an invalid marker.
    write_file(path("one.tif"), {'I'});
    EXPECT_EQ(read_tiff_little_endian(path("ii.tif")).value(), true);
    EXPECT_EQ(read_tiff_little_endian(path("mm.tif")).value(), false);
    EXPECT_EQ(read_tiff_little_endian(path("im.tif")).error().message(), "TIFF byte order marker is invalid");
    EXPECT_EQ(read_tiff_little_endian(path("one.tif")).error().kind(), gis::GisError::Kind::Io);
    EXPECT_EQ(read_tiff_little_endian(path("missing.tif")).error().kind(), gis::GisError::Kind::Io);
}

TEST(StripBytesTest, SamplesInEitherByteOrder) {
    const Bytes two{0x01, 0x02, 0xff, 0xfe};
    // The results are unsigned bit patterns despite the i16 and i32 in the names: ff fe becomes
    // 0xfeff in little-endian order and 0xfffe in big-endian.
    EXPECT_EQ(bytes_to_i16(two, true).value(), (std::vector<std::uint16_t>{0x0201, 0xfeff}));
    EXPECT_EQ(bytes_to_i16(two, false).value(), (std::vector<std::uint16_t>{0x0102, 0xfffe}));
    EXPECT_EQ(bytes_to_i32(two, false).value(), (std::vector<std::uint32_t>{0x0102fffe}));
    EXPECT_EQ(bytes_to_f64(encode(std::vector<double>{-2.5}, true), false).value(), (std::vector<double>{-2.5}));
    // Three bytes do not divide into 4-byte samples; the reader refuses them instead of dropping
    // the rest.
    auto odd = bytes_to_i32(Bytes{1, 2, 3}, true);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().message(), "TIFF strip byte count is not aligned to sample size");
}

TEST(StripBytesTest, DTypeNames) {
    EXPECT_EQ(dtype_name_to_dtype("float32").value(), gis::DType::Float32);
    // Names are matched with their case.
    auto bad = dtype_name_to_dtype("Float32");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), gis::GisError::Kind::UnsupportedDType);
    EXPECT_EQ(bad.error().message(), "unsupported TIFF dtype \"Float32\"");
}

}  // namespace
}  // namespace qv::geo::raster_read
