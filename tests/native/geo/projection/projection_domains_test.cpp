// What each projection refuses, and the inputs its formulas carry through
// (NaN in, NaN out) instead.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geo/projection/epsg_projections.hpp"
#include "geo/projection/projection_definition.hpp"
#include "geo_test_values.hpp"

namespace qv::geo {
namespace {

using testing::kNaN;
using testing::epsg;

constexpr Ellipsoid kWgs84{kWgs84SemiMajor, kWgs84Flattening};


const ProjectionDefinition kEquirectangular =
    ProjectionDefinition::equirectangular({.ellipsoid = kWgs84, .lat0_deg = 0.0, .lon0_deg = 0.0, .lat_ts_deg = 0.0,
                                           .false_easting = 0.0, .false_northing = 0.0});

std::string forward_error(const ProjectionDefinition& d, double lon, double lat) {
    const auto r = d.forward(lon, lat);
    return r ? "accepted" : r.error().display();
}

std::string inverse_error(const ProjectionDefinition& d, double x, double y) {
    const auto r = d.inverse(x, y);
    return r ? "accepted" : r.error().display();
}

TEST(ProjectionDomains, WebMercatorStopsAtItsSquareEdge) {
    const ProjectionDefinition web = epsg(3857);
    const auto edge = web.forward(0.0, 85.05112878);
    ASSERT_TRUE(edge);
    EXPECT_NEAR(edge->y, 20037508.34, 0.01);  // half the equator: the map is square
    EXPECT_TRUE(web.forward(0.0, -85.05112878));
    for (double lat : {85.05112879, -85.05112879, 90.0, kNaN}) {
        EXPECT_EQ(forward_error(web, 0.0, lat),
                  "projection domain error: invalid_latitude_range: Web Mercator supports latitudes within "
                  "+/-85.05112878")
            << lat;
    }
    EXPECT_EQ(inverse_error(web, INFINITY, 0.0), "projection domain error: web mercator inverse input must be finite");
}

TEST(ProjectionDomains, PolesAreRefusedOnlyWhereTheyLieAtInfinityOrTheApex) {
    const struct {
        ProjectionDefinition definition;
        const char* refusal;  // nullptr: the poles are accepted
    } cases[] = {
        {epsg(2154), "projection domain error: lambert conformal input out of range: lon=3, lat={}"},
        {epsg(3395), "projection domain error: mercator input out of range: lon=3, lat={}"},
        {epsg(5070), nullptr},
        {epsg(5041), nullptr},
        {epsg(5042), nullptr},
        {epsg(32633), nullptr},
        {kEquirectangular, nullptr},
    };
    for (const auto& c : cases) {
        for (const char* pole : {"90", "-90"}) {
            const double lat = std::stod(pole);
            if (c.refusal) {
                std::string want = c.refusal;
                want.replace(want.find("{}"), 2, pole);
                EXPECT_EQ(forward_error(c.definition, 3.0, lat), want);
            } else {
                const auto xy = c.definition.forward(3.0, lat);
                ASSERT_TRUE(xy) << c.definition.text() << " " << lat << ": " << xy.error().display();
                EXPECT_TRUE(std::isfinite(xy->x) && std::isfinite(xy->y)) << c.definition.text() << " " << lat;
            }
        }
    }
}

TEST(ProjectionDomains, RangeMessagesShowTheInputsInPlainDecimals) {
    const struct {
        ProjectionDefinition definition;
        double lon, lat;
        const char* message;
    } cases[] = {
        {epsg(32633), 15.0, kNaN, "transverse mercator input out of range: lon=15, lat=NaN"},
        {epsg(32633), INFINITY, 0.0, "transverse mercator input out of range: lon=inf, lat=0"},
        {kEquirectangular, 1e-7, 90.5, "equirectangular input out of range: lon=0.0000001, lat=90.5"},
        {kEquirectangular, 0.0, kNaN, "equirectangular input out of range: lon=0, lat=NaN"},
        {epsg(2154), -INFINITY, 45.0, "lambert conformal input out of range: lon=-inf, lat=45"},
        {epsg(5070), 0.0, -91.0, "albers input out of range: lon=0, lat=-91"},
        {epsg(5041), kNaN, 80.0, "polar stereographic input out of range: lon=NaN, lat=80"},
        {epsg(3395), 0.0, -1e20, "mercator input out of range: lon=0, lat=-100000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(forward_error(c.definition, c.lon, c.lat), std::string("projection domain error: ") + c.message);
    }
}

TEST(ProjectionDomains, NanLatitudeFlowsThroughTheConicAndConformalFormulas) {
    for (const ProjectionDefinition& d : {epsg(2154), epsg(5070), epsg(5041), epsg(3395)}) {
        const auto xy = d.forward(0.0, kNaN);
        ASSERT_TRUE(xy) << d.text();
        EXPECT_TRUE(std::isnan(xy->y)) << d.text();
    }
    // The isometric latitude iteration never settles on a NaN.
    for (const ProjectionDefinition& d : {epsg(2154), epsg(3395)}) {
        EXPECT_EQ(inverse_error(d, 0.0, kNaN),
                  "projection failed to converge: latitude iteration from isometric parameter did not converge")
            << d.text();
    }
}

TEST(ProjectionDomains, NonFiniteInverseInputsAreRefusedByName) {
    EXPECT_EQ(inverse_error(epsg(32633), kNaN, 0.0),
              "projection domain error: transverse mercator inverse input must be finite");
    EXPECT_EQ(inverse_error(kEquirectangular, 0.0, -INFINITY),
              "projection domain error: equirectangular inverse input must be finite");
}

TEST(ProjectionDomains, PolarStereographicNeedsAPolarOriginOnlyForward) {
    const auto oblique = ProjectionDefinition::polar_stereographic_a(
        {.ellipsoid = kWgs84, .lat0_deg = 45.0, .lon0_deg = 10.0, .k0 = 1.0, .false_easting = 0.0, .false_northing = 0.0});
    // The origin is checked before the input.
    for (double lat : {60.0, 200.0}) {
        EXPECT_EQ(forward_error(oblique, 0.0, lat),
                  "projection domain error: polar stereographic variant A requires a polar natural origin");
    }
    // The inverse reads lat0 > 0 as the north pole.
    const auto north = oblique.inverse(0.0, 0.0);
    ASSERT_TRUE(north);
    EXPECT_EQ(north->lat, 90.0);
    EXPECT_EQ(north->lon, 190.0);
}

TEST(ProjectionDomains, PolarInverseAtTheFalseOriginIsThePole) {
    const auto north = epsg(5041).inverse(2000000.0, 2000000.0);
    ASSERT_TRUE(north);
    EXPECT_EQ(north->lon, 180.0);  // lon0 + 180
    EXPECT_EQ(north->lat, 90.0);
    const auto south = epsg(5042).inverse(2000000.0, 2000000.0);
    ASSERT_TRUE(south);
    EXPECT_EQ(south->lon, 0.0);  // lon0
    EXPECT_EQ(south->lat, -90.0);
}

TEST(ProjectionDomains, LambertInverseRefusesTheConeApex) {
    // With the false origin at the pole the apex is the false origin itself.
    const auto cone = ProjectionDefinition::lambert_conformal_2sp({.ellipsoid = kWgs84, .lat_f_deg = 90.0,
                                                                   .lon_f_deg = 0.0, .lat1_deg = 60.0,
                                                                   .lat2_deg = 30.0, .easting_f = 1000.0,
                                                                   .northing_f = 2000.0});
    EXPECT_EQ(inverse_error(cone, 1000.0, 2000.0),
              "projection domain error: lambert conformal inverse undefined at the cone apex");
    const auto near_apex = cone.inverse(1000.0, 1999.0);
    ASSERT_TRUE(near_apex);
    EXPECT_NEAR(near_apex->lat, 90.0, 1e-3);
}

TEST(ProjectionDomains, DegenerateConesGiveNanCoordinates) {
    // Equal standard parallels (0/0 cone constant) and a spherical Albers
    // (the authalic function divides by the eccentricity).
    const auto lambert = ProjectionDefinition::lambert_conformal_2sp(
        {.ellipsoid = kWgs84, .lat_f_deg = 45.0, .lon_f_deg = 0.0, .lat1_deg = 45.0, .lat2_deg = 45.0,
         .easting_f = 0.0, .northing_f = 0.0});
    const auto albers = ProjectionDefinition::albers_equal_area(
        {.ellipsoid = {6371000.0, 0.0}, .lat_f_deg = 0.0, .lon_f_deg = 0.0, .lat1_deg = 20.0, .lat2_deg = 50.0,
         .easting_f = 0.0, .northing_f = 0.0});
    for (const ProjectionDefinition& d : {lambert, albers}) {
        const auto xy = d.forward(5.0, 40.0);
        ASSERT_TRUE(xy) << d.text();
        EXPECT_TRUE(std::isnan(xy->x) && std::isnan(xy->y)) << d.text();
    }
}

TEST(ProjectionDomains, EquirectangularWrapsLongitudesAndRefusesAPolarTrueScale) {
    const auto east = kEquirectangular.forward(190.0, 10.0);
    const auto west = kEquirectangular.forward(-170.0, 10.0);
    ASSERT_TRUE(east && west);
    EXPECT_EQ(east->x, west->x);
    EXPECT_EQ(east->y, west->y);
    const auto back = kEquirectangular.inverse(east->x, east->y);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->lon, -170.0, 1e-12);
    // Inverse longitudes stay inside [-180, 180), also at the antimeridian.
    for (double lon : {180.0, -180.0, 179.999999, 540.0}) {
        const auto xy = kEquirectangular.forward(lon, 0.0);
        ASSERT_TRUE(xy);
        const auto wrapped = kEquirectangular.inverse(xy->x, 0.0);
        ASSERT_TRUE(wrapped);
        EXPECT_GE(wrapped->lon, -180.0) << lon;
        EXPECT_LT(wrapped->lon, 180.0) << lon;
        EXPECT_NEAR(std::remainder(wrapped->lon - lon, 360.0), 0.0, 1e-9) << lon;
    }
    const auto beyond = kEquirectangular.inverse(2.5 * 6378137.0 * 3.141592653589793, 0.0);
    ASSERT_TRUE(beyond);
    EXPECT_NEAR(beyond->lon, 90.0, 1e-9);  // 450 degrees east

    // The meridian distance to the pole is WGS 84's quarter meridian.
    const auto pole = kEquirectangular.forward(0.0, 90.0);
    ASSERT_TRUE(pole);
    EXPECT_NEAR(pole->y, 10001965.7293, 1e-3);

    // A pole as latitude of true scale has no easting, on a body of any size
    // (cos 90° is not exactly 0 in doubles).
    const std::string pole_message = "projection domain error: equirectangular latitude of true scale must not be a pole";
    for (const Ellipsoid& ellipsoid : {kWgs84, Ellipsoid{1737400.0, 0.0}, Ellipsoid{1.0, 0.0}}) {
        for (double lat_ts : {90.0, -90.0}) {
            auto params = *kEquirectangular.params<Equirectangular>();
            params.ellipsoid = ellipsoid;
            params.lat_ts_deg = lat_ts;
            const auto polar = ProjectionDefinition::equirectangular(params);
            EXPECT_EQ(forward_error(polar, 0.0, 10.0), pole_message) << ellipsoid.a << " " << lat_ts;
            EXPECT_EQ(inverse_error(polar, 0.0, 10.0), pole_message) << ellipsoid.a << " " << lat_ts;
            // The input range is checked first.
            EXPECT_EQ(forward_error(polar, 0.0, 95.0),
                      "projection domain error: equirectangular input out of range: lon=0, lat=95");
        }
    }
    auto near_pole = *kEquirectangular.params<Equirectangular>();
    near_pole.lat_ts_deg = 89.9;
    EXPECT_TRUE(ProjectionDefinition::equirectangular(near_pole).forward(0.0, 10.0));
}

TEST(ProjectionDomains, TransverseMercatorLongitudesAreNeverReduced) {
    // Zone 1's meridian is -177: a point 6 degrees west of it lies at -183
    // and comes back as -183, not 177.
    const ProjectionDefinition zone1 = epsg(32601);
    const auto xy = zone1.forward(-183.0, 30.0);
    ASSERT_TRUE(xy);
    EXPECT_LT(xy->x, 500000.0);
    const auto back = zone1.inverse(xy->x, xy->y);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->lon, -183.0, 1e-9);
    EXPECT_NEAR(back->lat, 30.0, 1e-9);
}

}  // namespace
}  // namespace qv::geo
