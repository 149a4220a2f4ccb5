#include "geo/cog/range_byte_source.hpp"

#include <gtest/gtest.h>

#include "formats/tiff/tiff_decoder.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_builder.hpp"

namespace qv::geo::cog {
namespace {

namespace tags = formats::tiff::testing::tiff_tags;

class RangeByteSourceTest : public qv::testing::TempDirTest {
protected:
    RangeByteSourceTest() : TempDirTest("cog-source") {}
};

TEST_F(RangeByteSourceTest, TheTiffReaderAndTheMetadataReaderRunOverARangeReader) {
    // A 3 x 2 uint8 image in one uncompressed strip, georeferenced in EPSG:4326.
    const std::vector<std::uint8_t> pixels{1, 2, 3, 4, 5, 6};
    std::uint32_t offset = 0;
    const auto build = [&] {
        formats::tiff::testing::TiffBuilder b(true, false);
        b.ifd()
            .longs(tags::kWidth, {3})
            .longs(tags::kHeight, {2})
            .shorts(tags::kCompression, {1})
            .longs(tags::kStripOffsets, {offset})
            .longs(tags::kStripByteCounts, {6})
            .doubles(tags::kPixelScale, {1, 1, 0})
            .doubles(tags::kTiepoint, {0, 0, 0, 10, 50, 0})
            .shorts(tags::kGeoKeys, {1, 1, 0, 1, 2048, 0, 1, 4326});
        return b.build();
    };
    offset = static_cast<std::uint32_t>(build().size());
    std::vector<std::uint8_t> file = build();
    file.insert(file.end(), pixels.begin(), pixels.end());
    qv::testing::write_file(dir_ / "small.tif", file);

    auto reader = RangeReader::open_local(dir_ / "small.tif", {});
    ASSERT_TRUE(reader) << reader.error().text();
    RangeByteSource source(*reader);
    auto past = source.read(file.size() - 1, 2);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().kind(), formats::tiff::TiffError::Kind::Source);

    auto decoder = formats::tiff::TiffDecoder::open(source);
    ASSERT_TRUE(decoder) << decoder.error().text();
    auto chunk = decoder->read_chunk(0);
    ASSERT_TRUE(chunk) << chunk.error().text();
    EXPECT_EQ(chunk->bytes, pixels);
    auto info = tiff_metadata::raster_info_from_decoder(*decoder, "https://example.org/small.tif");
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_EQ(info->path, "https://example.org/small.tif");
    EXPECT_EQ(info->transform, (gis::Coefficients{1, 0, 10, 0, -1, 50}));
    EXPECT_EQ(info->crs_authority, (std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "4326"}}));
    EXPECT_EQ(info->compression, "NONE");
}

}  // namespace
}  // namespace qv::geo::cog
