// The pixel reader against GeoTIFFs GDAL wrote, in every dtype, band count,
// compression, predictor, layout and byte order it reads: the samples must
// equal what python3-gdal's ReadAsArray makes of the same files, exactly.
// The files and GDAL's arrays (raw little-endian samples, band-planar) are
// made at test time by /usr/bin/python3 with osgeo and numpy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "geo/raster_read/pixel_reader.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::raster_read {
namespace {

// Writes each case as <name>.tif and GDAL's reading of it as <name>.raw.
constexpr const char* kWriter = R"py(
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
out = sys.argv[1]
cases = [
    ("lzw_strips", gdal.GDT_UInt16, 1, ["COMPRESS=LZW", "BLOCKYSIZE=5"]),
    ("lzw_pred2_int32", gdal.GDT_Int32, 2, ["COMPRESS=LZW", "PREDICTOR=2"]),
    ("deflate_tiles", gdal.GDT_Int16, 3, ["COMPRESS=DEFLATE", "PREDICTOR=2", "TILED=YES", "BLOCKXSIZE=16",
                                          "BLOCKYSIZE=32"]),
    ("packbits_bands", gdal.GDT_Float32, 2, ["COMPRESS=PACKBITS", "INTERLEAVE=BAND"]),
    ("jpeg_tiles", gdal.GDT_Byte, 3, ["COMPRESS=JPEG", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"]),
    ("jpeg_gray", gdal.GDT_Byte, 1, ["COMPRESS=JPEG"]),
    ("big_endian_pred3", gdal.GDT_Float64, 1, ["COMPRESS=DEFLATE", "PREDICTOR=3", "ENDIANNESS=BIG"]),
    ("big_endian_uint16_bands", gdal.GDT_UInt16, 2, ["ENDIANNESS=BIG", "INTERLEAVE=BAND", "TILED=YES",
                                                     "BLOCKXSIZE=16", "BLOCKYSIZE=16"]),
    ("float32_pred3_tiles", gdal.GDT_Float32, 4, ["COMPRESS=DEFLATE", "PREDICTOR=3", "TILED=YES",
                                                  "BLOCKXSIZE=16", "BLOCKYSIZE=16"]),
    ("five_band_lzw", gdal.GDT_Byte, 5, ["COMPRESS=LZW"]),
    ("pixel_tiles", gdal.GDT_Float32, 4, ["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"]),
    ("bigtiff_uint32", gdal.GDT_UInt32, 1, ["BIGTIFF=YES", "COMPRESS=LZW", "BLOCKYSIZE=23"]),
    ("uncompressed_uint32_be", gdal.GDT_UInt32, 3, ["ENDIANNESS=BIG", "BLOCKYSIZE=4"]),
]
numpy_types = {gdal.GDT_Byte: np.uint8, gdal.GDT_UInt16: np.uint16, gdal.GDT_Int16: np.int16,
               gdal.GDT_UInt32: np.uint32, gdal.GDT_Int32: np.int32, gdal.GDT_Float32: np.float32,
               gdal.GDT_Float64: np.float64}
rng = np.random.default_rng(45)
width, height = 37, 23
for name, gdal_type, bands, options in cases:
    kind = numpy_types[gdal_type]
    source = gdal.GetDriverByName("MEM").Create("", width, height, bands, gdal_type)
    source.SetGeoTransform((500000, 10, 0, 4000230, 0, -10))
    for b in range(bands):
        if np.issubdtype(kind, np.floating):
            values = rng.normal(0, 1000, (height, width)).astype(kind)
            values[0, 0] = np.nan
        elif "JPEG" in options[0]:
            # smooth content: JPEG keeps it close, so every sample counts
            y, x = np.mgrid[0:height, 0:width]
            values = ((x * 5 + y * 3 + b * 40) % 256).astype(kind)
        else:
            info = np.iinfo(kind)
            values = rng.integers(info.min, info.max, (height, width), dtype=kind, endpoint=True)
        source.GetRasterBand(b + 1).WriteArray(values)
    path = f"{out}/{name}.tif"
    gdal.GetDriverByName("GTiff").CreateCopy(path, source, options=options)
    array = gdal.Open(path).ReadAsArray()
    np.ascontiguousarray(array).astype(array.dtype.newbyteorder("<")).tofile(f"{out}/{name}.raw")
    print(name)
)py";

// Supplies the temporary directory (`dir_`, `path()`) that holds the script, the name list and
// each case's .tif and .raw. The script is run by the test body, not by a SetUp here, so a second
// test in this fixture would have to write its own files.
class GdalPixelOracleTest : public qv::testing::TempDirTest {
protected:
    GdalPixelOracleTest() : TempDirTest("pixel-oracle") {}
};

// A file that cannot be opened gives an empty vector, not an error; the test's size comparison is
// what turns a missing .raw into a failure.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators hand over every byte as it is; formatted extraction would skip bytes
    // such as 0x20 and 0x0a as white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The newline that ends the last line adds no empty entry, so the size of the result is the number
// of names printed.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST_F(GdalPixelOracleTest, SamplesEqualReadAsArray) {
    {
        // The inner scope closes the stream, which flushes the script to disk before Python opens
        // it.
        std::ofstream script(path("writer.py"));
        script << kWriter;
    }
    // The script prints a name only after that case's .tif and .raw are written, so the redirected
    // output doubles as the list of finished cases.
    const std::string command = "/usr/bin/python3 " + path("writer.py") + " " + dir_.string() + " > " + path("names");
    ASSERT_EQ(std::system(command.c_str()), 0) << "the GDAL writer failed (python3-gdal, numpy)";
    const auto names = lines(path("names"));
    // One name for each entry of `cases` in the script, so the two change together. Without this
    // check an empty list would skip the loop and pass.
    ASSERT_EQ(names.size(), 13u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto pixels = read_raster_data(path(name + ".tif"));
        ASSERT_TRUE(pixels) << pixels.error().display();
        const auto want = read_bytes(path(name + ".raw"));
        // The visit flattens whichever sample type the reader chose into bytes in host order,
        // which match the little-endian .raw on a little-endian host. Comparing bytes also lets
        // the NaN at the first pixel of every floating-point band match, where == on the samples
        // would fail.
        const auto got = std::visit(
            [](const auto& samples) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
                return std::vector<std::uint8_t>(bytes, bytes + samples.size() * sizeof(samples[0]));
            },
            pixels->array.data().samples());
        // Stops here on a mismatch because the loop indexes `want` by the size of `got`. For
        // deflate_tiles both are 37 x 23 pixels x 3 bands x 2 bytes = 5106.
        ASSERT_EQ(got.size(), want.size());
        std::size_t differing = 0;
        // Each unequal byte adds one, so a bad case gives a single failure with a count instead of
        // one per byte.
        for (std::size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i];
        EXPECT_EQ(differing, 0u) << "of " << got.size() << " bytes";
    }
}

}  // namespace
}  // namespace qv::geo::raster_read
