// One band of a GeoTIFF as floats: every integer and float sample type GDAL
// writes converts by value, band 1 is picked out of interleaved and planar
// files alike, and the decode budget is held, over the pixels and over the
// tiles they are decoded from, before anything is allocated.
// The files are written at test time by /usr/bin/python3 with osgeo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "formats/files/regular_file.hpp"
#include "formats/tiff/byte_source.hpp"
#include "geo/raster_read/image_decode.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::raster_read {
namespace {

// Four samples a file, chosen so that each is exact in f32 and would come
// out wrong under a reinterpretation, a scale or a wrong width: the extremes
// of the narrow types, powers of two beyond 32 bits for the wide ones.
constexpr const char* kBandWriter = R"py(
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
out = sys.argv[1]
def write(name, gdal_type, bands, options=()):
    height, width = bands[0].shape
    ds = gdal.GetDriverByName("GTiff").Create(f"{out}/{name}.tif", width, height, len(bands), gdal_type,
                                              options=list(options))
    for i, band in enumerate(bands):
        ds.GetRasterBand(i + 1).WriteArray(band)
    ds = None
row = lambda *v, t: np.array([v], dtype=t)
write("uint8", gdal.GDT_Byte, [row(0, 1, 200, 255, t=np.uint8)])
# Signed bytes: GDAL 3.6 writes them as bytes tagged signed.
write("int8", gdal.GDT_Byte, [row(0, 1, 200, 255, t=np.uint8)], ["PIXELTYPE=SIGNEDBYTE"])
write("uint16", gdal.GDT_UInt16, [row(0, 1, 40000, 65535, t=np.uint16)])
write("int16", gdal.GDT_Int16, [row(-32768, -1, 1, 32767, t=np.int16)])
write("uint32", gdal.GDT_UInt32, [row(0, 1, 2**31, 2**32 - 256, t=np.uint32)])
write("int32", gdal.GDT_Int32, [row(-2**31, -1, 1, 2**30, t=np.int32)])
write("uint64", gdal.GDT_UInt64, [row(0, 1, 2**40, 2**63, t=np.uint64)])
write("int64", gdal.GDT_Int64, [row(-2**62, -1, 1, 2**40, t=np.int64)], ["ENDIANNESS=BIG"])
write("float32", gdal.GDT_Float32, [row(-1.5, 0.25, 3.0e38, float("nan"), t=np.float32)])
write("float64", gdal.GDT_Float64, [row(-1.5, 0.25, 1.0e300, -1.0e-300, t=np.float64)],
      ["COMPRESS=DEFLATE", "PREDICTOR=3"])
first = np.arange(12, dtype=np.int16).reshape(3, 4)
second = first + 100
write("pixel_interleaved", gdal.GDT_Int16, [first, second], ["INTERLEAVE=PIXEL", "COMPRESS=LZW"])
write("band_planar", gdal.GDT_Int16, [first, second], ["INTERLEAVE=BAND", "TILED=YES", "BLOCKXSIZE=16",
                                                         "BLOCKYSIZE=16"])
# Several chunks across and down, the last column and row of tiles reaching
# past the image, so each chunk must land at its own place and be clipped.
wide = (np.arange(40 * 37, dtype=np.int32).reshape(37, 40) * 3).astype(np.int16)
write("tiled_planar", gdal.GDT_Int16, [wide + 7, wide], ["INTERLEAVE=BAND", "TILED=YES", "BLOCKXSIZE=16",
                                                          "BLOCKYSIZE=16"])
write("tiled_interleaved", gdal.GDT_Int16, [wide + 7, wide], ["INTERLEAVE=PIXEL", "TILED=YES", "BLOCKXSIZE=16",
                                                               "BLOCKYSIZE=16"])
write("stripped", gdal.GDT_Int16, [wide + 7, wide], ["INTERLEAVE=PIXEL", "BLOCKYSIZE=5"])
# 4 x 4 pixels in one 512 x 512 tile: 32 bytes of pixels, 512 KiB decoded.
write("padded_tile", gdal.GDT_Int16, [np.arange(16, dtype=np.int16).reshape(4, 4)],
      ["TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "COMPRESS=DEFLATE"])
print("ok")
)py";

class BandDecodeTest : public qv::testing::TempDirTest {
protected:
    BandDecodeTest() : TempDirTest("band-decode") {}
    void SetUp() override {
        TempDirTest::SetUp();
        qv::testing::write_text(path("writer.py"), kBandWriter);
        const std::string command = "/usr/bin/python3 " + path("writer.py") + " " + dir_.string() + " > " + path("out");
        ASSERT_EQ(std::system(command.c_str()), 0) << "the GDAL writer failed (python3-gdal, numpy)";
    }

    gis::GisResult<std::vector<float>> decode(const std::string& name, std::uint32_t band = 0,
                                              std::uint64_t budget = 1u << 20) {
        auto file = formats::files::RegularFile::open(path(name + ".tif"));
        EXPECT_TRUE(file) << name;
        source_.emplace(std::move(file).value());
        auto decoder = formats::tiff::TiffDecoder::open(*source_);
        EXPECT_TRUE(decoder) << name;
        decoder_.emplace(std::move(decoder).value());
        return decode_band_as_f32(*decoder_, band, budget);
    }

    std::optional<formats::tiff::FileByteSource> source_;
    std::optional<formats::tiff::TiffDecoder> decoder_;
};

TEST_F(BandDecodeTest, EverySampleTypeConvertsByValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<float> want;
    } cases[] = {
        {"uint8", {0, 1, 200, 255}},
        {"int8", {0, 1, -56, -1}},
        {"uint16", {0, 1, 40000, 65535}},
        {"int16", {-32768, -1, 1, 32767}},
        {"uint32", {0, 1, 2147483648.0f, 4294967040.0f}},
        {"int32", {-2147483648.0f, -1, 1, 1073741824.0f}},
        {"uint64", {0, 1, 1099511627776.0f, 9223372036854775808.0f}},
        {"int64", {-4611686018427387904.0f, -1, 1, 1099511627776.0f}},
        {"float32", {-1.5f, 0.25f, 3.0e38f, nan}},
        // f64 beyond the f32 range becomes infinity, below it zero.
        {"float64", {-1.5f, 0.25f, std::numeric_limits<float>::infinity(), -0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decode(c.name);
        ASSERT_TRUE(got) << got.error().display();
        ASSERT_EQ(got->size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            if (std::isnan(c.want[i])) {
                EXPECT_TRUE(std::isnan((*got)[i])) << i;
            } else {
                EXPECT_EQ((*got)[i], c.want[i]) << i;
            }
        }
    }
}

TEST_F(BandDecodeTest, BandOneComesOutOfInterleavedAndPlanarFilesAlike) {
    for (const char* name : {"pixel_interleaved", "band_planar"}) {
        SCOPED_TRACE(name);
        for (std::uint32_t band : {0u, 1u}) {
            auto got = decode(name, band);
            ASSERT_TRUE(got) << got.error().display();
            ASSERT_EQ(got->size(), 12u);
            for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ((*got)[i], static_cast<float>(i + 100 * band)) << i;
        }
        auto missing = decode(name, 2);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().display(), "InvalidArgument: band 3 does not exist: the image has 2 band(s)");
    }
}

TEST_F(BandDecodeTest, EveryChunkOfAManyChunkImageLandsInItsPlace) {
    // 40 x 37 pixels: 3 x 3 tiles of 16 (the right and bottom ones clipped),
    // or 8 strips of 5 rows (the last one of 2); sample (x, y) of band 2 is
    // 3 (40 y + x), wrapped to 16 bits, band 1 that plus 7.
    for (const char* name : {"tiled_planar", "tiled_interleaved", "stripped"}) {
        SCOPED_TRACE(name);
        for (std::uint32_t band : {0u, 1u}) {
            auto got = decode(name, band);
            ASSERT_TRUE(got) << got.error().display();
            ASSERT_EQ(got->size(), 40u * 37u);
            int wrong = 0;
            for (std::uint32_t i = 0; i < 40u * 37u; ++i) {
                const auto want = static_cast<std::int16_t>(static_cast<std::int16_t>(3 * i) + (band == 0 ? 7 : 0));
                if ((*got)[i] != static_cast<float>(want) && wrong++ < 5)
                    ADD_FAILURE() << "band " << band + 1 << " x " << i % 40 << " y " << i / 40;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(BandDecodeTest, TheBudgetHoldsTheFilesSamplesAndTheFloatsMadeOfThem) {
    // 4 x 3 pixels of two 2-byte samples: 48 bytes decoded, 48 bytes of floats.
    EXPECT_TRUE(decode("pixel_interleaved", 0, 48));
    auto refused = decode("pixel_interleaved", 0, 47);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "InvalidRaster: TIFF image of 4x3 pixels of 4 bytes each exceeds the decode budget of 47 bytes");
    // One byte a pixel fits 12 bytes, its floats do not.
    refused = decode("uint8", 0, 12);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "InvalidRaster: TIFF image of 4x1 pixels of 4 bytes each exceeds the decode budget of 12 bytes");
}

TEST_F(BandDecodeTest, TheBudgetHoldsWhatTheBandsTilesDecodeToPaddingIncluded) {
    // A tile is decoded whole, its padding too: 512 x 512 samples of 2 bytes
    // for 4 x 4 pixels.
    auto refused = decode("padded_tile", 0, (512u * 512u * 2u) - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "InvalidRaster: TIFF window meets 1 chunks of 524288 bytes each, which exceeds the decode budget of "
              "524287 bytes");
    auto read = decode("padded_tile", 0, 512u * 512u * 2u);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->size(), 16u);
}

}  // namespace
}  // namespace qv::geo::raster_read
