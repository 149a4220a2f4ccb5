// Boxes into Web Mercator: which checks a WGS 84 source gets, the latitude
// limits themselves accepted, and the path-likeness of CRS-or-path text.
#include <gtest/gtest.h>

#include "geo/crs/crs_source_text.hpp"
#include "geo/crs/web_mercator_bounds.hpp"

namespace qv::geo::crs {
namespace {

// Dereferences the parse result unchecked, so it is only for text that is known to parse.
CrsSpec spec(const char* text) { return *CrsSpec::from_string(text); }

// Reads the error directly; the result passed in must be a failure.
std::string message_of(const gis::GisResult<gis::Bounds>& result) { return result.error().message(); }

TEST(WebMercatorBoundsTest, WgsSourcesAreCheckedForTheAntimeridianAndTheLatitudes) {
    const gis::Bounds across{170, -10, -170, 10};
    EXPECT_EQ(message_of(web_mercator_bounds(across, spec("EPSG:4326"))),
              "antimeridian_bounds_unsupported: split antimeridian bounds before transforming");
    // NAD83 gets no antimeridian check, so the same box falls through to the general order check
    // and its message.
    EXPECT_EQ(message_of(web_mercator_bounds(across, spec("EPSG:4269"))),
              "bounds order must be (left, bottom, right, top)");
    EXPECT_EQ(message_of(web_mercator_bounds({-10, -85.06, 10, 10}, spec("EPSG:4326"))),
              "invalid_latitude_range: Web Mercator supports latitudes within +/-85.05112878");
    const auto edge = web_mercator_bounds({-180, -85.05112878, 180, 85.05112878}, spec("EPSG:4326"));
    ASSERT_TRUE(edge.ok());
    // The right edge is half the equator, pi times 6378137. The top gets a wider tolerance because
    // its latitude limit is rounded to eight decimals.
    EXPECT_NEAR(edge->right, 20037508.342789244, 1e-6);
    EXPECT_NEAR(edge->top, 20037508.34, 1.0);
}

TEST(WebMercatorBoundsTest, TheBoxChecksThatNeedNoCrs) {
    // Equal bottom and top are refused: the box must have a height.
    EXPECT_EQ(message_of(check_web_mercator_box({0, 5, 1, 5})), "bounds order must be (left, bottom, right, top)");
    EXPECT_EQ(message_of(check_web_mercator_box({0, 0, 1, std::nan("")})), "bounds values must be finite");
    // Left and right wait for the source.
    EXPECT_TRUE(check_web_mercator_box({170, -10, -170, 10}).ok());
}

TEST(CrsSourceTextTest, PathLikeTexts) {
    // A separator anywhere is enough, and extensions match in any case. Among the refused texts,
    // "tif" has no dot and "x.tif.txt" does not end in a known extension.
    for (const char* text : {"a/b", "c:\\x", "DEM.TIF", "x.tiff", "y.GeoTiff", "z.gpkg", "w.geojson", "v.SHP"}) {
        EXPECT_TRUE(looks_like_path(text)) << text;
    }
    for (const char* text : {"", "EPSG:4326", "tif", "x.tif.txt"}) EXPECT_FALSE(looks_like_path(text)) << text;
}

}  // namespace
}  // namespace qv::geo::crs
