/*
 * Checks SourceCrs in both directions against fixed points, then the codes from_epsg turns away
 * and the latitude Web Mercator has no finite place for. Positions go in as longitude, latitude
 * and come out as x, y, in degrees for 4326 and metres for the others.
 */
#include "geo/cog/source_crs.hpp"

#include <gtest/gtest.h>

namespace qv::geo::cog {
namespace {

// Reference coordinates from GDAL/PROJ for the same points.
TEST(SourceCrsTest, ProjectionsMatchReferenceCoordinates) {
    struct Case {
        std::uint32_t epsg;
        double lon, lat, x, y;
    };
    // 15 degrees is the central meridian of UTM zone 33, hence the easting of 500000. The southern
    // zone 32733 adds 10000000 to the northing of the same point: -3681789.6232 becomes
    // 6318210.3768.
    const Case cases[] = {
        {32633, 15.0, 45.0, 500000.0, 4982950.4002},
        {32633, 12.5, -33.25, 267091.5700, -3681789.6232},
        {32633, 17.9, 60.1, 661232.2340, 6666086.4212},
        {32733, 12.5, -33.25, 267091.5700, 6318210.3768},
        {3857, 15.0, 45.0, 1669792.3619, 5621521.4862},
        {3857, 17.9, 60.1, 1992618.8852, 8422035.5192},
        {4326, 17.9, 60.1, 17.9, 60.1},
    };
    for (const Case& c : cases) {
        auto crs = SourceCrs::from_epsg(c.epsg);
        ASSERT_TRUE(crs.ok()) << c.epsg;
        const auto [x, y] = crs->from_lonlat(c.lon, c.lat);
        EXPECT_NEAR(x, c.x, 1e-3) << c.epsg << " " << c.lon << "," << c.lat;  // a millimetre
        EXPECT_NEAR(y, c.y, 1e-3) << c.epsg << " " << c.lon << "," << c.lat;
        // The inverse starts from the reference x and y, not from the result above, so matching
        // errors in the two directions cannot cancel out.
        const auto [lon, lat] = crs->to_lonlat(c.x, c.y);
        EXPECT_NEAR(lon, c.lon, 1e-8) << c.epsg;
        EXPECT_NEAR(lat, c.lat, 1e-8) << c.epsg;
    }
}

TEST(SourceCrsTest, OtherCodesAreRefusedByName) {
    // 32600 and 32700 lie just below UTM zone 1, 32661 just above zone 60.
    for (std::uint32_t code : {0u, 2056u, 32600u, 32661u, 32700u}) {
        auto crs = SourceCrs::from_epsg(code);
        ASSERT_FALSE(crs.ok()) << code;
        EXPECT_EQ(crs.error().rfind("EPSG:" + std::to_string(code) + " is not a supported coordinate system", 0), 0u);
    }
}

TEST(SourceCrsTest, WebMercatorCannotCarryThePoles) {
    auto crs = SourceCrs::from_epsg(3857);
    ASSERT_TRUE(crs.ok());
    const auto [x, y] = crs->from_lonlat(0.0, 90.0);
    EXPECT_FALSE(std::isfinite(x) && std::isfinite(y));
}

}  // namespace
}  // namespace qv::geo::cog
