// The parser against GeoTIFFs that GDAL wrote: tiled, striped, big-endian,
// BigTIFF, rotated and a COG with overviews, in EPSG:4326 and UTM zone 33N.
// What GDAL reports of each file (blocks, block offsets, georeference) is
// the expectation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "geo/cog/ifd_parser.hpp"
#include "range_server.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "tile_table_values.hpp"
#include "support/build_settings.hpp"

namespace qv::geo::cog {
namespace {

using testing::table_values;

// One run of the Python script serves the whole suite: the folder, the parsed expectations and the
// success flag are static and shared by the tests. A failed run leaves expected_ null, and SetUp
// keeps the test bodies away from it.
class GdalFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new qv::testing::TempDir("cog-gdal");
        const std::string command = ::qv::testing::build_setting("QUARVEX_GDAL_PYTHON") + " " + ::qv::testing::source_file("tests/native/geo/cog/write_geotiff_fixtures.py") + " " +
                                    folder_->path().string() + " 2>/dev/null";
        // The command throws standard error away, so the exit status is all that is left of a
        // failure. Anything but 0 turns into the message in SetUp.
        written_ = std::system(command.c_str()) == 0;
        if (written_) {
            // Opened only after a successful run: parsing a file that was never written would
            // throw out of the suite's set-up.
            std::ifstream in(folder_->path() / "expected.json");
            expected_ = new nlohmann::json(nlohmann::json::parse(in));
        }
    }
    // Runs even when the script failed, where deleting the null expected_ does nothing. Both
    // pointers are reset so that none dangles if the suite is set up again in the same process.
    static void TearDownTestSuite() {
        delete expected_;
        delete folder_;
        expected_ = nullptr;
        folder_ = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test body, so expected() is not reached with
    // a null pointer.
    void SetUp() override { ASSERT_TRUE(written_) << "GDAL could not write the fixtures (gdal-bin, python3-gdal)"; }

    static std::filesystem::path file(const std::string& name) { return folder_->path() / name; }
    static const nlohmann::json& expected(const std::string& name) { return (*expected_)[name]; }

    static inline qv::testing::TempDir* folder_ = nullptr;
    static inline nlohmann::json* expected_ = nullptr;
    static inline bool written_ = false;
};

// Each name serves twice, as the file to open and as the key in expected.json, so a new fixture
// needs both from the script.
const std::vector<std::string> kFixtures{"tiled_4326.tif", "big_endian.tif",  "striped_utm.tif",
                                         "bigtiff_utm.tif", "rotated.tif",    "cog_overviews.tif"};

TEST_F(GdalFixtures, EveryImageOfTheChainMatchesWhatGdalReports) {
    for (const std::string& name : kFixtures) {
        SCOPED_TRACE(name);
        auto reader = RangeReader::open_local(file(name), {});
        ASSERT_TRUE(reader) << reader.error().text();
        auto header = parse_cog_header(**reader);
        ASSERT_TRUE(header) << header.error().text();
        const auto& want = expected(name);
        EXPECT_EQ(header->big_endian, want["big_endian"].get<bool>());
        EXPECT_EQ(header->is_bigtiff, want["is_bigtiff"].get<bool>());
        const auto& levels = want["levels"];
        // Fatal, because the loop below uses the index of one list for the other.
        ASSERT_EQ(header->ifds.size(), levels.size());
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const IfdEntry& ifd = header->ifds[i];
            const auto& level = levels[i];
            // The level is the position in the chain, with 0 for the first image.
            EXPECT_EQ(ifd.level, i);
            EXPECT_EQ(ifd.width, level["width"].get<std::uint32_t>());
            EXPECT_EQ(ifd.height, level["height"].get<std::uint32_t>());
            EXPECT_EQ(ifd.tile_width, level["tile_width"].get<std::uint32_t>());
            EXPECT_EQ(ifd.tile_height, level["tile_height"].get<std::uint32_t>());
            EXPECT_EQ(ifd.tiles_across, level["tiles_across"].get<std::uint32_t>());
            EXPECT_EQ(ifd.tiles_down, level["tiles_down"].get<std::uint32_t>());
            // The entry describes where its table lies, and table_values fetches the numbers
            // through the reader in the file's byte order. Strips are compared through the same
            // two tables as tiles.
            EXPECT_EQ(table_values(**reader, ifd.tile_offsets, header->big_endian),
                      level["tile_offsets"].get<std::vector<std::uint64_t>>());
            EXPECT_EQ(table_values(**reader, ifd.tile_byte_counts, header->big_endian),
                      level["tile_byte_counts"].get<std::vector<std::uint64_t>>());
            // The sample layout, compression, predictor and nodata are given once per file, so
            // every level has to repeat the same values.
            EXPECT_EQ(ifd.bits_per_sample, want["bits_per_sample"].get<std::uint16_t>());
            EXPECT_EQ(ifd.sample_format, want["sample_format"].get<std::uint16_t>());
            EXPECT_EQ(ifd.compression, want["compression"].get<std::uint16_t>());
            EXPECT_EQ(ifd.predictor, want["predictor"].get<std::uint16_t>());
            // A JSON null stands for a file without a nodata value. The comparison is exact, and
            // as NaN is unequal to itself, a fixture with a NaN nodata could not pass it.
            const std::optional<double> nodata =
                want["nodata"].is_null() ? std::nullopt : std::optional<double>(want["nodata"].get<double>());
            EXPECT_EQ(ifd.nodata, nodata);
        }
    }
}

// Goes forward with GDAL's six coefficients and back with model_to_pixel, so the starting column
// and row are the expected answer. Only the first image's georeference is examined.
TEST_F(GdalFixtures, TheGeoreferenceInvertsGdalsGeotransform) {
    for (const std::string& name : kFixtures) {
        SCOPED_TRACE(name);
        auto reader = RangeReader::open_local(file(name), {});
        ASSERT_TRUE(reader);
        auto header = parse_cog_header(**reader);
        ASSERT_TRUE(header) << header.error().text();
        const auto& want = expected(name);
        const auto& geo = header->ifds[0].geo_reference;
        ASSERT_TRUE(geo);
        EXPECT_EQ(geo->epsg_code, want["epsg"].get<std::uint32_t>());
        const auto gt = want["geotransform"].get<std::vector<double>>();
        const double width = want["levels"][0]["width"].get<double>();
        const double height = want["levels"][0]["height"].get<double>();
        // The origin shows the offsets alone, the fractional point shows that nothing is rounded
        // to whole pixels, the far corner gives an error in scale the most room to show, and the
        // last point moves along the columns only.
        for (const auto& [column, row] : std::vector<std::pair<double, double>>{
                 {0, 0}, {3.5, 2.25}, {width, height}, {width / 2, 0}}) {
            // gt[0] and gt[3] are the origin, gt[1] and gt[5] the pixel size, and gt[2] and gt[4]
            // the rotation terms that mix rows into x and columns into y.
            const double x = gt[0] + column * gt[1] + row * gt[2];
            const double y = gt[3] + column * gt[4] + row * gt[5];
            auto pixel = geo->model_to_pixel(x, y);
            ASSERT_TRUE(pixel) << pixel.error().text();
            // The tolerance is a millionth of a pixel, not of a map unit, so it means the same for
            // degrees and metres.
            EXPECT_NEAR(pixel->first, column, 1e-6) << x << ", " << y;
            EXPECT_NEAR(pixel->second, row, 1e-6) << x << ", " << y;
        }
    }
}

TEST_F(GdalFixtures, OverHttpTheSameChainAndTileBytesArrive) {
    const std::filesystem::path path = file("cog_overviews.tif");
    const auto content = qv::testing::read_file(path);
    testing::RangeServer server(content, testing::ServerMode::Ranges);
    auto remote = RangeReader::open(server.url());
    ASSERT_TRUE(remote) << remote.error().text();
    auto over_http = parse_cog_header(**remote);
    ASSERT_TRUE(over_http) << over_http.error().text();
    auto local = RangeReader::open_local(path, {});
    ASSERT_TRUE(local);
    auto on_disk = parse_cog_header(**local);
    ASSERT_TRUE(on_disk);
    ASSERT_EQ(over_http->ifds.size(), on_disk->ifds.size());
    // The byte order found on disk is used for both readers, as the two serve the same bytes.
    const bool big = on_disk->big_endian;
    for (std::size_t i = 0; i < on_disk->ifds.size(); ++i) {
        EXPECT_EQ(table_values(**remote, over_http->ifds[i].tile_offsets, big),
                  table_values(**local, on_disk->ifds[i].tile_offsets, big));
        EXPECT_EQ(table_values(**remote, over_http->ifds[i].tile_byte_counts, big),
                  table_values(**local, on_disk->ifds[i].tile_byte_counts, big));
    }
    const IfdEntry& smallest = over_http->ifds.back();
    // at(0) throws on an empty table, which fails the test instead of reading past the vector's
    // end.
    const std::uint64_t first_offset = table_values(**remote, smallest.tile_offsets, big).at(0);
    auto tile = (*remote)->read_range(first_offset, table_values(**remote, smallest.tile_byte_counts, big).at(0));
    ASSERT_TRUE(tile) << tile.error().text();
    // Iterator arithmetic takes a signed distance, hence the cast from the unsigned file offset.
    const auto at = static_cast<std::ptrdiff_t>(first_offset);
    EXPECT_EQ(*tile, std::vector<std::uint8_t>(content.begin() + at,
                                               content.begin() + at + static_cast<std::ptrdiff_t>(tile->size())));

    // A second parse is served from memory: no new request reaches the server.
    const std::size_t requests = server.requests().size();
    ASSERT_TRUE(parse_cog_header(**remote));
    // The count was taken after the table and tile reads, so only the second parse could have
    // raised it.
    EXPECT_EQ(server.requests().size(), requests);
}

}  // namespace
}  // namespace qv::geo::cog
