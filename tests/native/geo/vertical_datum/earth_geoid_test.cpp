// The embedded EGM96 model: it builds, its degree is checked, its telling
// values hold, and the point and raster entry points agree with the
// synthesis and refuse what they must.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geo/vertical_datum/areoid.hpp"
#include "geo/vertical_datum/dem_conversion.hpp"
#include "geo/vertical_datum/earth_geoid.hpp"
#include "geo/vertical_datum/embedded_geoid.hpp"
#include "geo/vertical_datum/point_heights.hpp"

namespace qv::geo::vertical_datum {
namespace {

// Serves as an input and as the fallback of the helper below; a near-comparison against it fails,
// so a failed synthesis cannot pass for a value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reports a failed synthesis as a test failure before falling back to NaN. Without that, the check
// below that a NaN latitude yields NaN would also accept an error.
double undulation(double lat, double lon) {
    const auto n = undulation_deg(lat, lon);
    EXPECT_TRUE(n) << n.error().message();
    return n ? *n : kNaN;
}

TEST(EarthGeoid, TheEmbeddedAssetBuildsTheDegree120Model) {
    ASSERT_EQ(embedded::egm96_asset().size(), embedded::kEgm96AssetBytes);
    const auto& model = earth_geoid_model();
    ASSERT_TRUE(model) << model.error().message();
    EXPECT_EQ(model->max_degree(), 120u);
    // Degrees 0 to 120 hold 121 * 122 / 2 = 7381 coefficient pairs. The correction uses them all,
    // while the potential starts at degree 2 and so lacks the first 1 + 2 = 3, giving 7378.
    EXPECT_EQ(model->potential().size(), 7378u);
    EXPECT_EQ(model->correction().size(), 7381u);
    // Both calls must return the same object, so the model is shared and not built again for each
    // caller.
    EXPECT_EQ(&earth_geoid_model(), &model);
}

TEST(EarthGeoid, TellingValuesAtTheOriginAndThePoles) {
    EXPECT_NEAR(undulation(0, 0), 17.299, 0.01);
    EXPECT_NEAR(undulation(90, 0), 13.670, 0.5);
    EXPECT_NEAR(undulation(-90, 0), -30.034, 0.5);
    // At a pole all longitudes name the same point, so the result may not vary with them beyond
    // rounding.
    for (double lon : {-180.0, -73.0, 45.5, 179.0}) {
        EXPECT_NEAR(undulation(90, lon), undulation(90, 0), 1e-9) << lon;
        EXPECT_NEAR(undulation(-90, lon), undulation(-90, 0), 1e-9) << lon;
    }
    // Longitudes repeat every 360 degrees: 540 is 180, and -200 is 160.
    EXPECT_NEAR(undulation(10, 540), undulation(10, 180), 1e-9);
    EXPECT_NEAR(undulation(-35, -200), undulation(-35, 160), 1e-9);
    // The unchecked synthesis passes NaN through as a value; the refusal belongs to
    // checked_geoid_undulation, tested further down.
    EXPECT_TRUE(std::isnan(undulation(kNaN, 0)));
}

// Works on a copy, since the embedded bytes are shared. Degree 119 would need 7257 and 7260
// coefficients, 121 fewer of each, so the unchanged counts give the contradiction away.
TEST(EarthGeoid, ADegreeThatDisagreesWithTheCountsIsACountFault) {
    auto bytes = std::vector<std::uint8_t>(embedded::egm96_asset().begin(), embedded::egm96_asset().end());
    bytes[12] = 119;  // the degree, while the counts still say 120
    auto model = build_geoid_model(bytes);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().message(), "invalid embedded geoid data: harmonic coefficient count");
}

TEST(EarthGeoid, ADegreeOtherThan120WithMatchingCountsIsADegreeMismatch) {
    // A well-formed degree-2 asset: one potential degree, six corrections.
    std::vector<std::uint8_t> bytes = {'Q', 'V', 'X', 'E', 'G', 'M', '9', '6', 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,
                                       6, 0, 0, 0};
    // The header is 8 letters and four 4-byte words, 24 bytes in all, with degree 2 and counts 3
    // and 6 in the last three words. The body is 16 bytes for each of the 3 + 6 = 9 coefficient
    // pairs. Size and counts therefore agree, and the degree is what remains to be refused.
    bytes.resize(24 + 16 * 9, 0);
    const auto model = build_geoid_model(bytes);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(model.error().message(), "invalid embedded geoid data: geoid asset degree mismatch");
}

// An ellipsoidal height is the orthometric height plus the undulation, and the reverse subtracts
// it. The comparisons are exact because both sides perform the same single addition or subtraction
// on the same undulation.
TEST(PointHeights, ChecksAndConversions) {
    const double n = undulation(45, 7);
    EXPECT_EQ(*checked_geoid_undulation(45, 7), n);
    EXPECT_EQ(*orthometric_to_ellipsoidal(100, 45, 7), 100 + n);
    EXPECT_EQ(*ellipsoidal_to_orthometric(100, 45, 7), 100 - n);

    const auto nan_lat = checked_geoid_undulation(kNaN, 0);
    ASSERT_FALSE(nan_lat);
    EXPECT_EQ(nan_lat.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(nan_lat.error().message(),
              "invalid_argument: latitude must be in [-90, 90] and longitude finite, got (NaN, 0)");
    EXPECT_EQ(checked_geoid_undulation(10, INFINITY).error().message(),
              "invalid_argument: latitude must be in [-90, 90] and longitude finite, got (10, inf)");
    EXPECT_EQ(checked_geoid_undulation(90.5, 1.25).error().message(),
              "invalid_argument: latitude must be in [-90, 90] and longitude finite, got (90.5, 1.25)");
    // One refusal for each input: a NaN height, a latitude beyond the pole and an infinite
    // longitude. The conversions share one message that does not echo the values, unlike the
    // undulation check above.
    for (const auto& refused : {orthometric_to_ellipsoidal(kNaN, 0, 0), ellipsoidal_to_orthometric(0, -91, 0),
                                orthometric_to_ellipsoidal(0, 0, -INFINITY)}) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "invalid_argument: height must be finite, latitude in [-90, 90], longitude finite");
    }
}

// The point is checked before availability: latitude 95 yields InvalidArgument, while a valid
// point gets as far as Unsupported.
TEST(Areoid, RefusesAfterCheckingThePoint) {
    const auto refused = checked_areoid_undulation(0, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(refused.error().message(),
              "areoid_unavailable: the Mars areoid coefficients are not shipped with this build");
    EXPECT_EQ(checked_areoid_undulation(95, 0).error().kind(), ErrorKind::InvalidArgument);
}

TEST(DemConversion, EqualsThePerPointSynthesisAtPixelCentres) {
    // 3 x 2500 crosses a column tile boundary; the bounds span the antimeridian.
    const std::size_t rows = 3;
    const std::size_t cols = 2500;
    const GeographicBounds bounds{100.0, -80.0, 300.0, 85.0};
    std::vector<double> heights(rows * cols);
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = 0.25 * static_cast<double>(i % 97);
    // A missing height in row 1, column 7. It is left out of the error measure below and checked
    // by itself, since NaN has to stay NaN.
    heights[cols + 7] = kNaN;
    auto converted = heights;
    // The conversion works in place, so the untouched heights remain available for the comparison.
    ASSERT_TRUE(add_geoid_to_dem(converted, rows, cols, bounds));
    const auto& model = *earth_geoid_model();
    double worst = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
        // Row 0 is the northernmost, and the half shifts from the edge to the pixel centre. With
        // 165 degrees over 3 rows the centres lie at 57.5, 2.5 and -52.5.
        const double lat = bounds.top - (r + 0.5) * (bounds.top - bounds.bottom) / rows;
        for (std::size_t c = 0; c < cols; ++c) {
            const std::size_t i = r * cols + c;
            if (i == cols + 7) continue;
            // Columns are 200 / 2500 = 0.08 degrees wide, so centres run from 100.04 to 299.96.
            // Longitudes past 180 are passed on unwrapped, relying on the synthesis being
            // periodic.
            const double lon = bounds.left + (c + 0.5) * (bounds.right - bounds.left) / cols;
            worst = std::max(worst, std::fabs(converted[i] - (heights[i] + undulation_deg(model, lat, lon))));
        }
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_TRUE(std::isnan(converted[cols + 7]));
}

TEST(DemConversion, BoundsAreChecked) {
    EXPECT_TRUE(check_dem_bounds({-180, -90, 180, 90}));
    // Top and bottom are swapped here. The message prints whole numbers with a decimal, "10.0",
    // unlike the point checks, which print "10".
    const auto refused = check_dem_bounds({10.0, 50.0, 11.0, 49.0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(),
              "invalid_bounds: expected (left, bottom, right, top) EPSG:4326 degrees, got (10.0, 50.0, 11.0, 49.0)");
    // In turn: bottom below the south pole, top above the north pole, zero width, an infinite
    // edge, and NaN in a longitude and in a latitude. The poles themselves are allowed, as the
    // whole-globe box above shows.
    for (const GeographicBounds& bad : std::vector<GeographicBounds>{{0, -91, 1, 0},
                                                                      {0, 0, 1, 90.5},
                                                                      {1, 0, 1, 1},
                                                                      {-INFINITY, 0, 1, 1},
                                                                      {0, 0, kNaN, 1},
                                                                      {0, kNaN, 1, 1}}) {
        EXPECT_FALSE(check_dem_bounds(bad)) << bad.left << " " << bad.bottom << " " << bad.right << " " << bad.top;
    }
    std::vector<double> none;
    // Zero rows make an empty raster whatever the column count; with no pixels to convert the call
    // succeeds.
    EXPECT_TRUE(add_geoid_to_dem(none, 0, 5, {0, 0, 1, 1}));
}

}  // namespace
}  // namespace qv::geo::vertical_datum
