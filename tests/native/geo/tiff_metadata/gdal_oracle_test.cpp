// The metadata reader against GeoTIFFs GDAL wrote (gdal_create), in every
// compression and layout it reads, with what gdalinfo -json reports of the
// same files as the expectation: size, dtypes, block size, transform,
// nodata and CRS code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "geo/tiff_metadata/raster_info_reader.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::tiff_metadata {
namespace {

// Returns what the command prints on standard output. The deleter closes the pipe, so the exit
// status is not seen here; a command that cannot start gives an empty string, which the caller's
// JSON parse then rejects.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string out;
    // Blocks are appended with their byte count, so output longer than the buffer is gathered over
    // several reads until fread returns 0.
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

// Maps GDAL's type names to those in RasterInfo. An unlisted type comes back with a leading "?",
// which matches no dtype and so shows its name in the failure.
std::string dtype_of(const std::string& gdal_type) {
    static const std::map<std::string, std::string> names{{"Byte", "uint8"},   {"UInt16", "uint16"},
                                                          {"Int16", "int16"},  {"UInt32", "uint32"},
                                                          {"Int32", "int32"},  {"Float32", "float32"},
                                                          {"Float64", "float64"}};
    const auto found = names.find(gdal_type);
    return found == names.end() ? "?" + gdal_type : found->second;
}

// The top-level EPSG code of a WKT2 text: its last ID that closes the text.
std::optional<std::string> epsg_of(const std::string& wkt) {
    // The first bracket closes the ID and the second the CRS around it, after which the text must
    // end. So a text ending in ID["EPSG",32633]] gives 32633, while the IDs of a nested datum or
    // unit are passed over because more text follows them.
    static const std::regex top_id(R"re(ID\["EPSG",(\d+)\]\]\s*$)re");
    std::smatch match;
    if (std::regex_search(wkt, match, top_id)) return match[1].str();
    return std::nullopt;
}

class GdalOracleTest : public qv::testing::TempDirTest {
protected:
    GdalOracleTest() : TempDirTest("tiff-oracle") {}
};

TEST_F(GdalOracleTest, MetadataEqualsWhatGdalReports) {
    struct Case {
        const char* name;
        const char* options;  // gdal_create options beside the output name
        // When set, the expected authority is IAU with this code and GDAL's WKT is not searched.
        std::optional<std::string> iau_code;  // GDAL names no code for these
    };
    // Each image is 37 x 23, which the tile sizes and the 5-row strips do not divide: 16-wide
    // tiles leave 5 columns over, and 5-row strips leave 3 rows. The block size must still be the
    // nominal one GDAL reports, not that of the cut-off last block.
    const Case cases[] = {
        {"lzw_strips", "-outsize 37 23 -bands 1 -ot UInt16 -a_srs EPSG:32633 -a_ullr 500000 4000230 500370 4000000 "
                       "-a_nodata 0 -co COMPRESS=LZW -co BLOCKYSIZE=5", std::nullopt},
        {"deflate_tiles", "-outsize 37 23 -bands 3 -ot Int16 -a_srs EPSG:3857 -a_ullr -20000 50000 17000 27000 "
                          "-a_nodata -9999 -co COMPRESS=DEFLATE -co PREDICTOR=2 -co TILED=YES -co BLOCKXSIZE=16 "
                          "-co BLOCKYSIZE=32", std::nullopt},
        {"packbits_bands", "-outsize 37 23 -bands 2 -ot Float32 -a_srs EPSG:4326 -a_ullr 10 50 13.7 47.7 -a_nodata nan "
                           "-co COMPRESS=PACKBITS -co INTERLEAVE=BAND", std::nullopt},
        {"jpeg_tiles", "-outsize 37 23 -bands 3 -ot Byte -a_srs EPSG:32633 -a_ullr 400000 5000000 400037 4999977 "
                       "-co COMPRESS=JPEG -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", std::nullopt},
        {"big_endian_mars", "-outsize 37 23 -bands 1 -ot Float64 -a_srs IAU_2015:49910 -a_ullr 0 500 370 270 "
                            "-a_nodata 1e30 -co COMPRESS=DEFLATE -co PREDICTOR=3 -co ENDIANNESS=BIG", "49910"},
        {"five_band_moon", "-outsize 37 23 -bands 5 -ot Byte -a_srs IAU_2015:30100 -a_ullr -10 5 27 -18 -a_nodata 255 "
                           "-co COMPRESS=LZW", "30100"},
        {"pixel_is_point", "-outsize 37 23 -bands 4 -ot Float32 -a_srs EPSG:32633 -a_ullr 500000 4000230 500370 4000000 "
                           "-mo AREA_OR_POINT=Point -co TILED=YES -co BLOCKXSIZE=32 -co BLOCKYSIZE=32", std::nullopt},
        {"bigtiff_uint32", "-outsize 37 23 -bands 1 -ot UInt32 -a_srs EPSG:3857 -a_ullr 0 230 370 0 "
                           "-co BIGTIFF=YES -co COMPRESS=LZW -co BLOCKYSIZE=23", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below, since all cases share one test body.
        SCOPED_TRACE(c.name);
        // The case name makes the file name, so names in the table must differ and suit a shell
        // command.
        const std::string file = path(std::string(c.name) + ".tif");
        // A failed assertion here ends the whole test, later cases included.
        ASSERT_EQ(std::system(("gdal_create -q -of GTiff " + std::string(c.options) + " " + file).c_str()), 0)
            << "gdal_create failed (gdal-bin)";
        // The last argument turns exceptions off: text that is not JSON yields a discarded value,
        // which the next line checks before anything is indexed.
        const nlohmann::json gdal = nlohmann::json::parse(run("gdalinfo -json " + file), nullptr, false);
        ASSERT_FALSE(gdal.is_discarded()) << "gdalinfo -json gave no JSON";
        auto read = read_raster_info(file);
        ASSERT_TRUE(read) << read.error().display();
        // A reference into read, valid for the rest of this pass of the loop.
        const gis::RasterInfo& info = *read;

        // GDAL gives size, and block below, as width then height.
        EXPECT_EQ(info.width, gdal["size"][0].get<std::uint32_t>());
        EXPECT_EQ(info.height, gdal["size"][1].get<std::uint32_t>());
        const auto& bands = gdal["bands"];
        // Must hold before the loop, which indexes the per-band vectors by GDAL's band count.
        ASSERT_EQ(info.band_count, bands.size());
        ASSERT_TRUE(info.block_size);
        for (std::size_t b = 0; b < bands.size(); ++b) {
            EXPECT_EQ(info.dtype_per_band[b], dtype_of(bands[b]["type"].get<std::string>())) << b;
            EXPECT_EQ((*info.block_size)[b].width, bands[b]["block"][0].get<std::uint32_t>()) << b;
            EXPECT_EQ((*info.block_size)[b].height, bands[b]["block"][1].get<std::uint32_t>()) << b;
            // Three forms are told apart: no nodata at all, a string and a number. JSON has no NaN
            // literal, so the NaN nodata of packbits_bands arrives as a string.
            if (!bands[b].contains("noDataValue")) {
                EXPECT_FALSE(info.nodata_per_band[b]) << b;
            } else if (bands[b]["noDataValue"].is_string()) {
                ASSERT_TRUE(info.nodata_per_band[b]) << b;
                // NaN equals nothing, itself included, so the value is tested rather than
                // compared.
                EXPECT_TRUE(std::isnan(*info.nodata_per_band[b])) << b;
            } else {
                // The optional is compared with a plain double, so a missing nodata fails as well
                // as a different one. The match is exact, even for 1e30.
                EXPECT_EQ(info.nodata_per_band[b], bands[b]["noDataValue"].get<double>()) << b;
            }
        }
        // GDAL orders the coefficients (c, a, b, f, d, e).
        const auto& g = gdal["geoTransform"];
        ASSERT_TRUE(info.transform);
        // For lzw_strips GDAL's (500000, 10, 0, 4000230, 0, -10) becomes (10, 0, 500000, 0, -10,
        // 4000230). The 10 comes from 370 / 37 across and 230 / 23 down.
        const gis::Coefficients want{g[1].get<double>(), g[2].get<double>(), g[0].get<double>(),
                                     g[4].get<double>(), g[5].get<double>(), g[3].get<double>()};
        for (std::size_t i = 0; i < 6; ++i) {
            // The tolerance is relative for large coefficients and absolute below 1, so a zero
            // rotation term still has a usable bound; at 4000230 it is about 0.004.
            EXPECT_NEAR((*info.transform)[i], want[i], 1e-9 * std::max(1.0, std::abs(want[i]))) << i;
        }
        ASSERT_TRUE(info.crs_authority);
        if (c.iau_code) {
            // The whole map is compared, so an extra key would fail just as a wrong code does.
            EXPECT_EQ(*info.crs_authority, (std::map<std::string, std::string>{{"name", "IAU"}, {"code", *c.iau_code}}));
        } else {
            const auto code = epsg_of(gdal["coordinateSystem"]["wkt"].get<std::string>());
            ASSERT_TRUE(code);
            EXPECT_EQ(*info.crs_authority, (std::map<std::string, std::string>{{"name", "EPSG"}, {"code", *code}}));
        }
        EXPECT_TRUE(info.is_georeferenced);
    }
}

}  // namespace
}  // namespace qv::geo::tiff_metadata
