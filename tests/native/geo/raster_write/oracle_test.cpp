// The written files as independent readers see them: libtiff's tiffdump
// (layout and tag order), libgeotiff's listgeo (the GeoKeys) and GDAL's
// gdalinfo report (GDALInfo as JSON: size, band types, transform, nodata and
// CRS) over every dtype, band count and allowed compression.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "geo/raster_write/tiff_writer.hpp"
#include "support/temp_dir.hpp"
#include "written_files.hpp"
#include "support/build_settings.hpp"

namespace qv::geo::raster_write {
namespace {

using gis::DType;
using testing::distinct_array;

std::string run(const std::string& command) {
    // The deleter closes the pipe and waits for the command, but its exit status is dropped. A
    // failed or missing tool therefore shows up only in the text returned, which is why the tests
    // first look for a line or structure the tool must print.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

class OracleTest : public qv::testing::TempDirTest {
protected:
    OracleTest() : TempDirTest("raster-write-oracle") {}
};

// The tag numbers tiffdump lists, in its order, and one tag's values.
std::vector<int> dumped_tags(const std::string& dump) {
    // An entry line looks like "ImageWidth (256) SHORT (3) 1<10>", of which the first number in
    // parentheses is kept. Other lines, such as "Directory 0: offset 48", lack that form and are
    // passed over.
    static const std::regex entry(R"(^\w+ \((\d+)\) \w+ \(\d+\) )");
    std::vector<int> tags;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) tags.push_back(std::stoi(m[1].str()));
    }
    return tags;
}

std::string dumped_value(const std::string& dump, int tag) {
    // For tag 278 this finds "(278) LONG (4) 1<250>" and returns "250". Several values stay one
    // text separated by blanks, and a tag that is not listed gives "".
    const std::regex entry(R"(\()" + std::to_string(tag) + R"(\) \w+ \(\d+\) \d+<([^>]*)>)");
    std::smatch m;
    return std::regex_search(dump, m, entry) ? m[1].str() : "";
}

TEST_F(OracleTest, TiffdumpSeesTheLayout) {
    struct Case {
        const char* name;
        gis::RasterArray array;
        Compression compression;
        std::string rows, offsets, counts, photometric;
    };
    // A grey row takes 1000 * 4 bytes, so a strip of 1000000 bytes holds 250 rows, and four strips
    // start behind the 8-byte header. An rgb row takes 3 bytes, and 1000000 / 3 rounded up is
    // 333334 rows, so the 30 bytes fit one strip. With PackBits a strip holds one row: a length
    // byte and 3 literal bytes make 4, so the offsets step by 4.
    const Case cases[] = {
        {"grey", distinct_array(DType::Float32, 1, 1000, 1000), Compression::None, "250",
         "8 1000008 2000008 3000008", "1000000 1000000 1000000 1000000", "1"},
        {"rgb", distinct_array(DType::UInt8, 3, 10, 1), Compression::None, "333334", "8", "30", "2"},
        {"rgb_packbits", distinct_array(DType::UInt8, 3, 10, 1), Compression::PackBits, "1",
         "8 12 16 20 24 28 32 36 40 44", "4 4 4 4 4 4 4 4 4 4", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".tif");
        WriteRasterOptions options;
        options.compression = c.compression;
        options.crs = *crs::CrsSpec::from_string("EPSG:4326");
        options.transform = *gis::AffineTransform::create(0.1, 0, 10, 0, -0.1, 50);
        ASSERT_TRUE(write_tiff(file, c.array, options).ok());
        const std::string dump = run("tiffdump " + file);
        // 0x4949 is the "II" byte-order mark and 0x2a the version number of classic TIFF. This
        // check comes first because an absent tool yields a dump without it, and tags.front()
        // below needs a listed tag.
        ASSERT_NE(dump.find("Magic: 0x4949 <little-endian> Version: 0x2a <ClassicTIFF>"), std::string::npos)
            << "tiffdump missing (libtiff-tools)?\n" << dump;
        const std::vector<int> tags = dumped_tags(dump);
        // TIFF requires directory entries in ascending tag order, so 256, the image width, comes
        // first.
        EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
        EXPECT_EQ(tags.front(), 256);
        EXPECT_EQ(dumped_value(dump, 278), c.rows);
        EXPECT_EQ(dumped_value(dump, 273), c.offsets);
        EXPECT_EQ(dumped_value(dump, 279), c.counts);
        EXPECT_EQ(dumped_value(dump, 262), c.photometric);
        // The directory lies after the last strip.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(dump, m, std::regex(R"(Directory 0: offset (\d+))")));
        EXPECT_GE(std::stoull(m[1].str()), 8u + c.array.data().size() * gis::dtype_size(c.array.dtype()) / 2);
    }
}

TEST_F(OracleTest, ListgeoSeesTheGeoKeys) {
    struct Case {
        const char* code;
        std::size_t keys;
        std::vector<std::string> lines;
    };
    // The key counts match the tag tests: 4 for a bare EPSG code, 10 for the geographic IAU system
    // and 20 for the projected ones. The expected lines spell out key and value names, so they
    // check the numbers written against libgeotiff's own tables.
    const Case cases[] = {
        {"EPSG:4326", 4, {"GTModelTypeGeoKey (Short,1): ModelTypeGeographic", "GeographicTypeGeoKey (Short,1): GCS_WGS_84",
                          "GeogAngularUnitsGeoKey (Short,1): Angular_Degree"}},
        {"EPSG:4269", 4, {"GeographicTypeGeoKey (Short,1): GCS_NAD83"}},
        {"EPSG:32631", 4, {"GTModelTypeGeoKey (Short,1): ModelTypeProjected",
                           "ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_31N",
                           "ProjLinearUnitsGeoKey (Short,1): Linear_Meter"}},
        {"IAU:30100", 10, {"GeogCitationGeoKey (Ascii,10): \"IAU:30100\"", "GeogSemiMajorAxisGeoKey (Double,1): 1737400",
                           "GeogSemiMinorAxisGeoKey (Double,1): 1737400"}},
        {"IAU:49930", 20, {"ProjCoordTransGeoKey (Short,1): CT_PolarStereographic",
                           "ProjNatOriginLatGeoKey (Double,1): 90", "ProjScaleAtNatOriginGeoKey (Double,1): 1"}},
        {"IAU:49917", 20, {"ProjCoordTransGeoKey (Short,1): CT_Equirectangular",
                           "GeogSemiMinorAxisGeoKey (Double,1): 3376200", "ProjCenterLongGeoKey (Double,1): 180"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string file = path("keys.tif");
        WriteRasterOptions options;
        options.crs = *crs::CrsSpec::from_string(c.code);
        options.transform = *gis::AffineTransform::create(1, 0, 0, 0, -1, 0);
        ASSERT_TRUE(write_tiff(file, distinct_array(DType::UInt8, 1, 2, 2), options).ok());
        // The -no_norm option leaves out the normalized definition and keeps the listing to what
        // the file holds. Standard error is merged in so that a shell or tool error appears in the
        // failure message.
        const std::string listing = run("listgeo -no_norm " + file + " 2>&1");
        ASSERT_NE(listing.find("Keyed_Information:"), std::string::npos) << "listgeo missing (geotiff-bin)?\n"
                                                                         << listing;
        for (const std::string& line : c.lines) EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
        const std::size_t from = listing.find("Keyed_Information:");
        const std::size_t to = listing.find("End_Of_Keys.");
        const std::string keyed = listing.substr(from, to - from);
        // The cut text starts with the heading line, whose newline is subtracted; the rest is one
        // line per key. A listing with 4 keys has 5 newlines.
        EXPECT_EQ(static_cast<std::size_t>(std::count(keyed.begin(), keyed.end(), '\n')) - 1, c.keys) << keyed;
    }
}

std::string gdal_type(DType dtype) {
    switch (dtype) {
        case DType::UInt8: return "Byte";
        case DType::Int16: return "Int16";
        case DType::UInt16: return "UInt16";
        case DType::Int32: return "Int32";
        case DType::UInt32: return "UInt32";
        case DType::Float32: return "Float32";
        case DType::Float64: return "Float64";
    }
    // The switch has no default, so a compiler can warn about a new enumerator. An unmatched value
    // yields "?", which equals no GDAL type name.
    return "?";
}

// GDAL's gdalinfo report (GDALInfo, as JSON) of every file, read in one
// interpreter: one gdalinfo process per file would spend far longer starting
// GDAL than reading the files.
nlohmann::json gdal_reports(const std::string& script, const std::vector<std::string>& files) {
    {
        // The inner scope closes the stream, and so flushes the script to disk, before the
        // interpreter is started on it.
        std::ofstream out(script);
        out << "import json, sys\n"
               "from osgeo import gdal\n"
               "gdal.UseExceptions()\n"
               "print(json.dumps([gdal.Info(path, format='json') for path in sys.argv[1:]]))\n";
    }
    std::string command = ::qv::testing::build_setting("QUARVEX_GDAL_PYTHON") + " " + script;
    for (const std::string& file : files) command += " " + file;
    // With exceptions turned off, output that is not JSON, including none at all, gives a
    // discarded value that the caller tests for.
    return nlohmann::json::parse(run(command), nullptr, false);
}

TEST_F(OracleTest, GdalReadsEveryDtypeBandCountAndCompression) {
    const DType dtypes[] = {DType::UInt8,  DType::Int16,   DType::UInt16, DType::Int32,
                            DType::UInt32, DType::Float32, DType::Float64};
    // The names are those GDAL reports for the compression; the empty one stands for no
    // compression, where the report has no such item.
    const std::pair<Compression, const char*> compressions[] = {
        {Compression::None, ""}, {Compression::Lzw, "LZW"}, {Compression::Deflate, "DEFLATE"},
        {Compression::PackBits, "PACKBITS"}};
    struct Written {
        DType dtype;
        std::size_t bands;
        const char* compression;
    };
    std::vector<Written> written;
    std::vector<std::string> files;
    for (const DType dtype : dtypes) {
        for (const std::size_t bands : {1, 3, 4, 5}) {
            for (const auto& [compression, name] : compressions) {
                // Five bands, or several bands of Int16 or Int32, are written here without
                // compression only. Int16 with 3 bands gives one file, while UInt8 with 3 bands
                // gives four.
                const bool manual = bands == 5 || (bands > 1 && (dtype == DType::Int16 || dtype == DType::Int32));
                if (manual && compression != Compression::None) continue;
                SCOPED_TRACE(::testing::Message() << gis::dtype_name(dtype) << " x" << bands << " " << name);
                WriteRasterOptions options;
                options.compression = compression;
                options.crs = *crs::CrsSpec::from_string("EPSG:32631");
                options.transform = *gis::AffineTransform::create(30, 0, 500000, 0, -30, 4000000);
                options.nodata.assign(bands, 9.0);
                const std::string file = path("gdal_" + std::to_string(files.size()) + ".tif");
                ASSERT_TRUE(write_tiff(file, distinct_array(dtype, bands, 19, 23), options).ok());
                // Both lists grow together, and the script prints its reports in argument order,
                // so index i means the same file in written, files and reports.
                written.push_back({dtype, bands, name});
                files.push_back(file);
            }
        }
    }
    const nlohmann::json reports = gdal_reports(path("gdal_info.py"), files);
    // This has to stop the test, since the loop below indexes reports by position. The size is
    // compared too, so a partial answer does not pass.
    ASSERT_TRUE(!reports.is_discarded() && reports.is_array() && reports.size() == files.size())
        << "GDAL's Python bindings missing (python3-gdal)?";
    int files_read = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto& [dtype, bands, name] = written[i];
        SCOPED_TRACE(::testing::Message() << gis::dtype_name(dtype) << " x" << bands << " " << name);
        const nlohmann::json& info = reports[i];
        // The array was made with 19 rows and 23 columns, and GDAL reports width before height.
        EXPECT_EQ(info["size"], (nlohmann::json{23, 19}));
        ASSERT_EQ(info["bands"].size(), bands);
        for (const auto& band : info["bands"]) {
            EXPECT_EQ(band["type"], gdal_type(dtype));
            EXPECT_EQ(band["noDataValue"], 9.0);
        }
        // GDAL puts the origin first: x origin, pixel width, rotation, then y origin, rotation,
        // pixel height. The same six numbers were passed as 30, 0, 500000, 0, -30, 4000000.
        EXPECT_EQ(info["geoTransform"], (nlohmann::json{500000.0, 30.0, 0.0, 4000000.0, 0.0, -30.0}));
        const std::string wkt = info["coordinateSystem"]["wkt"];
        // The pattern is anchored to the end of the text so that it matches the identifier of the
        // whole CRS, not one nested inside it for a unit or the base system.
        EXPECT_TRUE(std::regex_search(wkt, std::regex(R"re(ID\["EPSG",32631\]\]\s*$)re"))) << wkt;
        // A missing item becomes "", the name kept for uncompressed files.
        const std::string reported = info["metadata"]["IMAGE_STRUCTURE"].value("COMPRESSION", "");
        EXPECT_EQ(reported, name);
        ++files_read;
    }
    // The sum is 28 + 40 + 7 + 4 = 79 files. It has to change with the dtypes, band counts,
    // compressions or the manual condition above, and it catches a combination that is skipped by
    // mistake.
    EXPECT_EQ(files_read, 7 * 4 + 5 * 2 * 4 + 7 + 2 * 2);  // one band; RGB and RGB plus one; the manual writer
}

}  // namespace
}  // namespace qv::geo::raster_write
