// The DEM path check against GeoTIFFs GDAL wrote: where each loads, the
// texts of the refusals, and files that are no TIFF or no regular file.
#include "viewer/terrain/terrain_path.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/special_files.hpp"
#include "support/tiff_builder.hpp"
#include "support/temp_dir.hpp"
#include "viewer/terrain/dem_fixtures.hpp"
#include "viewer/text_commands/terrain_path_check.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::dem_fixture;

TEST(TerrainPath, NorthUpAndUnreferencedRastersLoadWhereTheirTransformPutsThem) {
    ASSERT_TRUE(testing::dem_fixtures_written());
    const struct {
        const char* name;
        std::array<double, 2> origin, span;
        bool pixel_units;
    } cases[] = {
        // x = 10 col + 500000, y = -10 row + 4600000: z = -y.
        {"north_up", {500000.0, -4600000.0}, {640.0, 640.0}, false},
        {"no_transform", {0.0, 0.0}, {64.0, 64.0}, true},
        {"heights", {0.0, 0.0}, {4.0, 2.0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto footprint = preflight_terrain_path(dem_fixture(c.name));
        ASSERT_TRUE(footprint) << footprint.error().display();
        EXPECT_EQ(footprint->origin, c.origin);
        EXPECT_EQ(footprint->span, c.span);
        EXPECT_EQ(footprint->pixel_units, c.pixel_units);
        EXPECT_EQ(footprint->raster_info.path, dem_fixture(c.name));
    }
}

TEST(TerrainPath, TransformsThatAreNotNorthUpAreRefusedWithTheirCoefficients) {
    ASSERT_TRUE(testing::dem_fixtures_written());
    const struct {
        const char* name;
        const char* code;
        const char* coefficients;
    } cases[] = {
        {"south_up", "unsupported_axis_orientation", "[10.0, 0.0, 500000.0, 0.0, 10.0, 4600000.0]"},
        {"rotated", "unsupported_rotated_or_sheared_transform", "[10.0, 2.0, 500000.0, 1.0, -10.0, 4600000.0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dem_fixture(c.name);
        auto footprint = preflight_terrain_path(path);
        ASSERT_FALSE(footprint);
        EXPECT_EQ(footprint.error().display(), std::string("InvalidTransform: ") + c.code + ": path=" + path +
                                                   " coefficients=" + c.coefficients);
    }
}

TEST(TerrainPath, AMirroredPixelScaleIsRefusedByTheGeoTiffReaderItself) {
    // GDAL stores a west-running grid as a negative pixel scale, which the
    // metadata reader refuses before the terrain sees a transform.
    ASSERT_TRUE(testing::dem_fixtures_written());
    auto footprint = preflight_terrain_path(dem_fixture("west_running"));
    ASSERT_FALSE(footprint);
    EXPECT_EQ(footprint.error().display(),
              "InvalidTransform: GeoTIFF pixel scales must be positive (no mirrored or south-up transforms)");
}

class TerrainPathFiles : public qv::testing::TempDirTest {
protected:
    TerrainPathFiles() : TempDirTest("terrain-path") {}

    // A one-sample float TIFF whose grid is the given model transformation
    // (x = a col + b row + c, y = d col + e row + f).
    std::string with_transformation(const std::string& name, const geo::gis::Coefficients& t) {
        namespace tags = formats::tiff::testing::tiff_tags;
        formats::tiff::testing::TiffBuilder b(false, false);
        b.ifd()
            .longs(tags::kWidth, {1})
            .longs(tags::kHeight, {1})
            .shorts(tags::kBits, {32})
            .shorts(tags::kCompression, {1})
            .shorts(tags::kPhotometric, {1})
            .longs(tags::kStripOffsets, {0})
            .shorts(tags::kSamplesPerPixel, {1})
            .longs(tags::kRowsPerStrip, {1})
            .longs(tags::kStripByteCounts, {4})
            .shorts(tags::kSampleFormat, {3})
            .doubles(tags::kTransformation, {t[0], t[1], 0, t[2], t[3], t[4], 0, t[5], 0, 0, 0, 0, 0, 0, 0, 1});
        qv::testing::write_file(path(name), b.build());
        return path(name);
    }
};

TEST_F(TerrainPathFiles, ModelTransformationsAreCheckedInTheirOrder) {
    const struct {
        geo::gis::Coefficients t;
        const char* code;  // null: accepted
        const char* coefficients;
    } cases[] = {
        {{-2.0, 0.0, 10.0, 0.0, -2.0, 20.0}, "unsupported_axis_orientation", "[-2.0, 0.0, 10.0, 0.0, -2.0, 20.0]"},
        // Coefficients print in their debug form, exponents included.
        {{2.0, 0.0, -1e-5, 0.0, 2.0, 1.5e16}, "unsupported_axis_orientation", "[2.0, 0.0, -1e-5, 0.0, 2.0, 1.5e16]"},
        // A shear alone (d = 0) is rotated or sheared before its orientation counts.
        {{-2.0, 0.5, 10.0, 0.0, 2.0, 20.0}, "unsupported_rotated_or_sheared_transform",
         "[-2.0, 0.5, 10.0, 0.0, 2.0, 20.0]"},
        // A span only double precision can hold cannot be drawn.
        {{1e300, 0.0, 10.0, 0.0, -2.0, 20.0}, "invalid_zero_or_non_finite_span",
         "[1e300, 0.0, 10.0, 0.0, -2.0, 20.0]"},
        {{0.25, 0.0, -1e-5, 0.0, -0.5, 1.5e16}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::string file = with_transformation("grid.tif", c.t);
        auto footprint = preflight_terrain_path(file);
        if (!c.code) {
            ASSERT_TRUE(footprint) << footprint.error().display();
            EXPECT_EQ(footprint->origin, (std::array<double, 2>{-1e-5, -1.5e16}));
            EXPECT_EQ(footprint->span, (std::array<double, 2>{0.25, 0.5}));
            continue;
        }
        ASSERT_FALSE(footprint) << c.code;
        EXPECT_EQ(footprint.error().display(), std::string("InvalidTransform: ") + c.code + ": path=" + file +
                                                   " coefficients=" + c.coefficients);
    }
}

TEST_F(TerrainPathFiles, MissingForeignAndBrokenFilesAreRefusedByTheMetadataReader) {
    auto missing = preflight_terrain_path("missing.tif");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "NotFound: path not found: missing.tif");

    qv::testing::write_text(path("dem.png"), "not a picture either");
    auto foreign = preflight_terrain_path(path("dem.png"));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().display(),
              "UnsupportedDriver: G-002a1 read_raster_info supports local TIFF/GeoTIFF only: " + path("dem.png"));

    qv::testing::write_text(path("junk.tif"), "II*\0 but nothing after");
    auto junk = preflight_terrain_path(path("junk.tif"));
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind(), geo::gis::GisError::Kind::InvalidRaster) << junk.error().display();

    // A FIFO would block a plain open until a writer came: it is refused
    // at once as no regular file.
    ASSERT_TRUE(qv::testing::make_fifo(path("pipe.tif")));
    auto fifo = preflight_terrain_path(path("pipe.tif"));
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().display(), "Io: " + path("pipe.tif") + " is not a regular file");
}

TEST(TerrainPathHook, TheInstalledCheckRefusesWithTheErrorText) {
    ASSERT_TRUE(testing::dem_fixtures_written());
    install_terrain_path_check();
    EXPECT_EQ(text_commands::check_terrain_path("missing.tif"), "NotFound: path not found: missing.tif");
    EXPECT_EQ(text_commands::check_terrain_path(dem_fixture("north_up")), std::nullopt);
    EXPECT_NE(text_commands::check_terrain_path(dem_fixture("rotated")), std::nullopt);
    text_commands::set_terrain_path_check({});
}

}  // namespace
}  // namespace qv::viewer::terrain
