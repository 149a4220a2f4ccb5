/*
 * Checks the slope and hillshade computed from a height grid, and the choice of ellipsoid for
 * grids in geographic coordinates. The grid tests compare rows with each other instead of with
 * fixed numbers, since identical rows must give identical results however the work is divided.
 */
#include "geo/scene_domain/terrain_derivatives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qv::geo::scene_domain {
namespace {

geo::crs::CrsSpec parsed(const char* text) { return geo::crs::CrsSpec::from_string(text).value(); }

TEST(GeographicEllipsoid, GeographicCodesMeasureOnTheirEllipsoid) {
    const auto wgs84 = geographic_ellipsoid(parsed("EPSG:4326"));
    ASSERT_TRUE(wgs84);
    EXPECT_EQ(wgs84->a, 6378137.0);
    // The flattening is stored, not its inverse, so rounding calls for a tolerance here.
    EXPECT_NEAR(1.0 / wgs84->f, 298.257223563, 1e-9);
    EXPECT_TRUE(geographic_ellipsoid(parsed("EPSG:4269")));
    // UTM and Web Mercator coordinates are already in metres, so projected codes yield no
    // ellipsoid.
    EXPECT_FALSE(geographic_ellipsoid(parsed("EPSG:32633")));
    EXPECT_FALSE(geographic_ellipsoid(parsed("EPSG:3857")));
    const auto moon = geographic_ellipsoid(parsed("IAU:30100"));
    ASSERT_TRUE(moon);
    // The Moon is taken as a sphere, hence no flattening; its radius of roughly 1.7e6 m stays
    // below the bound, which Earth's would not.
    EXPECT_EQ(moon->f, 0.0);
    EXPECT_LT(moon->a, 2.0e6);
}

TEST(TerrainDerivatives, LargeGridsGiveTheSameValuesInEveryRowChunk) {
    // Rows far beyond one chunk, each a copy of the same ramp: every row's
    // values must be equal whatever thread computed it.
    constexpr std::size_t rows = 300, cols = 7;
    std::vector<double> heights(rows * cols);
    // Heights change along columns only, and unevenly, so a value taken from the wrong column
    // would differ.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) heights[r * cols + c] = std::pow(static_cast<double>(c), 1.5);
    const TerrainGrid grid{heights, rows, cols, gis::AffineTransform::create(1.0, 0.0, 0.0, 0.0, -1.0, 0.0).value(),
                           std::nullopt};
    const auto slope = slope_array(grid).value();
    const auto shade = hillshade_array(grid).value();
    const auto& s = std::get<std::vector<float>>(slope.data().samples());
    const auto& g = std::get<std::vector<std::uint8_t>>(shade.data().samples());
    // Row 0 is the reference. Being an edge row it also shows that the border treatment agrees
    // with the interior on this ramp.
    for (std::size_t r = 1; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            ASSERT_EQ(s[r * cols + c], s[c]) << r << "," << c;
            ASSERT_EQ(g[r * cols + c], g[c]) << r << "," << c;
        }
    }
    // Rising to the east, the ground falls toward the west: side-lit from
    // the north-west, brighter than flat ground.
    EXPECT_GT(g[3], 180);
}

TEST(TerrainDerivatives, SamplesThatDoNotFillTheGridAreRefused) {
    // Five samples for 2 * 3 = 6 cells: both functions must refuse instead of reading past the
    // end.
    const std::vector<double> heights(5);
    const TerrainGrid grid{heights, 2, 3, gis::AffineTransform::create(1.0, 0.0, 0.0, 0.0, -1.0, 0.0).value(),
                           std::nullopt};
    EXPECT_FALSE(slope_array(grid).ok());
    EXPECT_FALSE(hillshade_array(grid).ok());
}

}  // namespace
}  // namespace qv::geo::scene_domain
