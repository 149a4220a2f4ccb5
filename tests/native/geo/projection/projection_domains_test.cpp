// What each projection refuses, and the inputs its formulas carry through
// (NaN in, NaN out) instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <limits>
#include <string>
#include <tuple>

#include "geo/projection/epsg_projections.hpp"
#include "geo/projection/projection_definition.hpp"
#include "foundation/util/number_text.hpp"
#include "geo_test_values.hpp"

namespace qv::geo::projection {
namespace {

using testing::kNaN;
using testing::epsg;

constexpr Ellipsoid kWgs84{kWgs84SemiMajor, kWgs84Flattening};


// The plain case, with origin and true scale on the equator and no false origin. Tests that need a
// variant copy its parameters and change one field.
const ProjectionDefinition kEquirectangular =
    ProjectionDefinition::equirectangular({.ellipsoid = kWgs84, .lat0_deg = 0.0, .lon0_deg = 0.0, .lat_ts_deg = 0.0,
                                           .false_easting = 0.0, .false_northing = 0.0});

// Returns a word for success as well, so a test expecting a refusal fails by showing "accepted"
// next to the wanted message.
std::string forward_error(const ProjectionDefinition& d, double lon, double lat) {
    const auto r = d.forward(lon, lat);
    return r ? "accepted" : r.error().display();
}

// Same convention as forward_error, with x and y in metres.
std::string inverse_error(const ProjectionDefinition& d, double x, double y) {
    const auto r = d.inverse(x, y);
    return r ? "accepted" : r.error().display();
}

// The limit is tested on both sides of its last decimal: 85.05112878 passes and 85.05112879 does
// not. NaN is refused with the same message, so the range check must not let an unordered
// comparison through.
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

// A table gives the refusal for each projection or null where the poles have a finite image.
// Mercator and Lambert conformal refuse both poles, while Albers, transverse Mercator and
// equirectangular must return finite coordinates for both.
TEST(ProjectionDomains, PolesAreRefusedOnlyWhereTheyLieAtInfinityOrTheApex) {
    const struct {
        ProjectionDefinition definition;
        const char* refusal;  // nullptr: the poles are accepted
    } cases[] = {
        {epsg(2154), "projection domain error: lambert conformal input out of range: lon=3, lat={}"},
        {epsg(3395), "projection domain error: mercator input out of range: lon=3, lat={}"},
        {epsg(5070), nullptr},
        {epsg(32633), nullptr},
        {kEquirectangular, nullptr},
    };
    for (const auto& c : cases) {
        // The pole is kept as text because it serves twice: parsed as the input and pasted into
        // the expected message, which therefore reads lat=90 and not lat=90.0.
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
    // A polar stereographic shows its own pole at the origin; the opposite
    // pole lies at infinity and is refused by name.
    for (const auto& [code, own, opposite, text] :
         {std::tuple{5041u, 90.0, -90.0, "projection domain error: polar stereographic of the north pole cannot "
                                         "project the south pole (lat=-90), whose image is at infinity"},
          std::tuple{5042u, -90.0, 90.0, "projection domain error: polar stereographic of the south pole cannot "
                                         "project the north pole (lat=90), whose image is at infinity"}}) {
        // The projection's own pole falls on the false origin, which is 2000000 in both
        // coordinates for these two systems.
        const auto at_pole = epsg(code).forward(3.0, own);
        ASSERT_TRUE(at_pole) << code;
        EXPECT_NEAR(at_pole->x, 2000000.0, 1e-6) << code;
        EXPECT_NEAR(at_pole->y, 2000000.0, 1e-6) << code;
        EXPECT_EQ(forward_error(epsg(code), 3.0, opposite), text) << code;
        // About 9e-11 degrees away from the opposite pole the image is huge but still finite, so
        // the refusal must not spread to the latitudes around the pole.
        EXPECT_TRUE(epsg(code).forward(3.0, opposite * (1.0 - 1e-12))) << code;
    }
}

// Pins both which inputs are refused and how they are spelled: 1e-7 appears as 0.0000001 and -1e20
// with all its zeros. The offending value and the valid one are always printed together, so a
// caller can see the whole point.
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

// These four let a NaN latitude through to the result instead of refusing it. Only y is examined,
// because in the Mercator x depends on the longitude alone and stays finite.
TEST(ProjectionDomains, NanLatitudeFlowsThroughTheConicAndConformalFormulas) {
    for (const ProjectionDefinition& d : {epsg(2154), epsg(5070), epsg(5041), epsg(3395)}) {
        const auto xy = d.forward(0.0, kNaN);
        ASSERT_TRUE(xy) << d.text();
        EXPECT_TRUE(std::isnan(xy->y)) << d.text();
    }
    // The isometric latitude iteration never settles on a NaN.
    for (const ProjectionDefinition& d : {epsg(2154), epsg(3395)}) {
        // On the way back the same NaN ends as a convergence failure, a different kind of error
        // from the domain refusals in the other tests. The iteration therefore has to be bounded,
        // or this call would never return.
        EXPECT_EQ(inverse_error(d, 0.0, kNaN),
                  "projection failed to converge: latitude iteration from isometric parameter did not converge")
            << d.text();
    }
}

// Unlike the Mercator and Lambert inverses above, these two check their input for finiteness
// first. Each case spoils a different coordinate, so x and y are both covered.
TEST(ProjectionDomains, NonFiniteInverseInputsAreRefusedByName) {
    EXPECT_EQ(inverse_error(epsg(32633), kNaN, 0.0),
              "projection domain error: transverse mercator inverse input must be finite");
    EXPECT_EQ(inverse_error(kEquirectangular, 0.0, -INFINITY),
              "projection domain error: equirectangular inverse input must be finite");
}

// Latitude 45 as natural origin is not polar, and the definition can still be built: the complaint
// comes from forward.
TEST(ProjectionDomains, PolarStereographicNeedsAPolarOriginOnlyForward) {
    const auto oblique = ProjectionDefinition::polar_stereographic_a(
        {.ellipsoid = kWgs84, .lat0_deg = 45.0, .lon0_deg = 10.0, .k0 = 1.0, .false_easting = 0.0, .false_northing = 0.0});
    // The origin is checked before the input.
    for (double lat : {60.0, 200.0}) {
        // Latitude 200 is itself out of range, yet the message is still about the origin, which
        // proves the order of the two checks.
        EXPECT_EQ(forward_error(oblique, 0.0, lat),
                  "projection domain error: polar stereographic variant A requires a polar natural origin");
    }
    // The inverse reads lat0 > 0 as the north pole.
    const auto north = oblique.inverse(0.0, 0.0);
    // The inverse accepts the same definition. At the false origin the distance from the pole is
    // zero, so the latitude is exactly 90.
    ASSERT_TRUE(north);
    EXPECT_EQ(north->lat, 90.0);
    EXPECT_EQ(north->lon, -170.0);  // lon0 + 180, one turn back into range
}

// At the pole the direction is undefined and the longitude is a convention, which differs between
// the hemispheres: north answers lon0 + 180 and south lon0. The values are compared exactly, since
// a zero radius leaves no rounding to allow for.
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

// All meridians meet at the apex, so no longitude could be given there.
TEST(ProjectionDomains, LambertInverseRefusesTheConeApex) {
    // With the false origin at the pole the apex is the false origin itself.
    const auto cone = ProjectionDefinition::lambert_conformal_2sp({.ellipsoid = kWgs84, .lat_f_deg = 90.0,
                                                                   .lon_f_deg = 0.0, .lat1_deg = 60.0,
                                                                   .lat2_deg = 30.0, .easting_f = 1000.0,
                                                                   .northing_f = 2000.0});
    EXPECT_EQ(inverse_error(cone, 1000.0, 2000.0),
              "projection domain error: lambert conformal inverse undefined at the cone apex");
    // One metre off the apex the inverse answers again, so the refusal covers the point itself and
    // not its surroundings.
    const auto near_apex = cone.inverse(1000.0, 1999.0);
    ASSERT_TRUE(near_apex);
    EXPECT_NEAR(near_apex->lat, 90.0, 1e-3);
}

// Documents that such a definition raises no error, neither when it is built nor when it projects.
// Callers can notice it only by looking for NaN in the coordinates.
TEST(ProjectionDomains, DegenerateConesGiveNanCoordinates) {
    // Equal standard parallels: a 0/0 cone constant.
    const auto lambert = ProjectionDefinition::lambert_conformal_2sp(
        {.ellipsoid = kWgs84, .lat_f_deg = 45.0, .lon_f_deg = 0.0, .lat1_deg = 45.0, .lat2_deg = 45.0,
         .easting_f = 0.0, .northing_f = 0.0});
    const auto xy = lambert.forward(5.0, 40.0);
    ASSERT_TRUE(xy);
    EXPECT_TRUE(std::isnan(xy->x) && std::isnan(xy->y));
}

// With zero flattening the ellipsoidal formula for q contains a logarithm divided by the
// eccentricity, which becomes 0/0, so the sphere is a case of its own. The expected values are
// computed here from the spherical formulas, independently of the engine.
TEST(ProjectionDomains, AlbersOnASphereIsTheSphericalCone) {
    // On a sphere q = 2 sin φ: n = (sin φ1 + sin φ2) / 2, C = cos² φ1 + 2n sin φ1,
    // ρ = R √(C − 2n sin φ) / n (Snyder's spherical Albers).
    const double R = 6371000.0;
    const auto albers = ProjectionDefinition::albers_equal_area(
        {.ellipsoid = {R, 0.0}, .lat_f_deg = 0.0, .lon_f_deg = 0.0, .lat1_deg = 20.0, .lat2_deg = 50.0,
         .easting_f = 0.0, .northing_f = 0.0});
    const double d = 3.141592653589793 / 180.0;
    // For parallels 20 and 50 this is (0.3420 + 0.7660) / 2 = 0.5540, and C on the next line comes
    // to 0.8830 + 0.3790 = 1.2620.
    const double n = (std::sin(20 * d) + std::sin(50 * d)) / 2.0;
    const double C = std::cos(20 * d) * std::cos(20 * d) + 2.0 * n * std::sin(20 * d);
    // Radius on the cone of a latitude given in degrees. The captured C is the cone's constant,
    // not yet multiplied by the radius squared, which is why R stands outside the root.
    const auto rho = [&](double phi) { return R * std::sqrt(C - 2.0 * n * std::sin(phi * d)) / n; };
    const auto xy = albers.forward(5.0, 40.0);
    ASSERT_TRUE(xy);
    EXPECT_NEAR(xy->x, rho(40.0) * std::sin(n * 5.0 * d), 1e-6);
    // The northing counts from the radius of the origin latitude, here 0, down to the projected
    // point, so the larger radius comes first.
    EXPECT_NEAR(xy->y, rho(0.0) - rho(40.0) * std::cos(n * 5.0 * d), 1e-6);
    const auto back = albers.inverse(xy->x, xy->y);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->lon, 5.0, 1e-9);
    EXPECT_NEAR(back->lat, 40.0, 1e-9);
}

// Follows the longitude through both directions on the plainest projection: 190 and -170 must be
// the same point, and the inverse must answer in range.
TEST(ProjectionDomains, EquirectangularWrapsLongitudesAndRefusesAPolarTrueScale) {
    const auto east = kEquirectangular.forward(190.0, 10.0);
    const auto west = kEquirectangular.forward(-170.0, 10.0);
    ASSERT_TRUE(east && west);
    // Exact equality is intended: reducing 190 by a turn gives -170 without rounding, so both
    // calls must run on identical numbers.
    EXPECT_EQ(east->x, west->x);
    EXPECT_EQ(east->y, west->y);
    const auto back = kEquirectangular.inverse(east->x, east->y);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->lon, -170.0, 1e-12);
    // Inverse longitudes stay inside [-180, 180], also at the antimeridian,
    // where each side keeps its own: +180 is the eastern edge.
    for (double lon : {180.0, -180.0, 179.999999, 540.0}) {
        const auto xy = kEquirectangular.forward(lon, 0.0);
        ASSERT_TRUE(xy);
        const auto wrapped = kEquirectangular.inverse(xy->x, 0.0);
        ASSERT_TRUE(wrapped);
        EXPECT_GE(wrapped->lon, -180.0) << lon;
        EXPECT_LE(wrapped->lon, 180.0) << lon;
        // Compares modulo a turn without preferring a sign: for 540 an answer of 180 or -180
        // leaves a remainder of 0.
        EXPECT_NEAR(std::remainder(wrapped->lon - lon, 360.0), 0.0, 1e-9) << lon;
    }
    // The two edges must stay opposite. If +180 were folded to -180, a shape reaching the
    // antimeridian from the west would jump across the whole map.
    EXPECT_EQ(kEquirectangular.forward(180.0, 30.0)->x, -kEquirectangular.forward(-180.0, 30.0)->x);
    EXPECT_GT(kEquirectangular.forward(180.0, 30.0)->x, 2e7);
    // The sign is dropped because rounding in the round trip could tip the result to either side
    // of the antimeridian.
    EXPECT_NEAR(std::abs(kEquirectangular.inverse(kEquirectangular.forward(180.0, 30.0)->x, 0.0)->lon), 180.0, 1e-12);
    // Two and a half times half the equator lies outside the map, yet it is accepted and brought
    // back by one turn.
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
    // The radii go from millions of metres down to 1, so a check that compared a length in metres
    // with a fixed limit would pass for one body and fail for another.
    for (const Ellipsoid& ellipsoid : {kWgs84, Ellipsoid{1737400.0, 0.0}, Ellipsoid{1.0, 0.0}}) {
        for (double lat_ts : {90.0, -90.0}) {
            // This is a copy, so changing it leaves the shared kEquirectangular untouched for the
            // other tests.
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
    // A true scale latitude of 89.9 is still usable, so only the poles themselves are refused and
    // not a band around them.
    auto near_pole = *kEquirectangular.params<Equirectangular>();
    near_pole.lat_ts_deg = 89.9;
    EXPECT_TRUE(ProjectionDefinition::equirectangular(near_pole).forward(0.0, 10.0));
}

// Every kind reduces the longitude difference before its formulas: a turn
// more or less is the same meridian, and each inverse answers within
// [-180, 180].
TEST(ProjectionDomains, LongitudesAreReducedBeforeTheFormulasAndWrappedAfterTheInverse) {
    // Most cases lie far from the central meridian as plain numbers. EPSG:32660 has its meridian
    // at 177, so -179.5 differs by -356.5 and must be reduced to 3.5; for EPSG:2154 with meridian
    // 3, -176.5 differs by -179.5, just inside half a turn.
    const struct {
        std::uint32_t code;
        double lon;  // in range, and within each projection's domain
        double lat;
    } cases[] = {
        {32601, -179.5, 65.0}, {32660, -179.5, 65.0}, {32631, 10.0, -30.0}, {5070, 100.0, 40.0},
        {5070, 84.5, 10.0},    {2154, -176.5, 40.0},  {3395, 170.0, -60.0}, {3857, -170.0, 80.0},
        {5041, 135.0, 70.0},   {5042, -45.0, -70.0},
    };
    for (const auto& c : cases) {
        const ProjectionDefinition d = epsg(c.code);
        const auto xy = d.forward(c.lon, c.lat);
        ASSERT_TRUE(xy) << c.code << ": " << xy.error().display();
        // Shifts of one to three turns both ways also catch a reduction that adds or subtracts 360
        // only once. The small tolerance is for the last bits lost when the turns are added to the
        // longitude.
        for (double turns : {-2.0, -1.0, 1.0, 3.0}) {
            const auto shifted = d.forward(c.lon + 360.0 * turns, c.lat);
            ASSERT_TRUE(shifted) << c.code << " " << turns;
            EXPECT_NEAR(shifted->x, xy->x, 1e-6) << c.code << " " << turns;
            EXPECT_NEAR(shifted->y, xy->y, 1e-6) << c.code << " " << turns;
        }
        const auto back = d.inverse(xy->x, xy->y);
        ASSERT_TRUE(back) << c.code;
        // Compared directly, without removing turns: the inverse has to return the listed
        // longitude itself and not an equivalent one outside the range.
        EXPECT_NEAR(back->lon, c.lon, 1e-9) << c.code;
        EXPECT_NEAR(back->lat, c.lat, 1e-9) << c.code;
    }
}

// Most checks here are exact on purpose. A tiny residue on the equator, or a difference between
// north and south, would be harmless in size but would break code that compares with zero.
TEST(ProjectionDomains, WebMercatorRepeatsAlongXAndKeepsTheEquatorAtZero) {
    const ProjectionDefinition web = epsg(3857);
    EXPECT_EQ(web.forward(360.0, 0.0)->x, 0.0);
    EXPECT_EQ(web.forward(180.0, 0.0)->x, -web.forward(-180.0, 0.0)->x);  // each side of the antimeridian kept
    EXPECT_NEAR(web.forward(181.0, 0.0)->x, web.forward(-179.0, 0.0)->x, 1e-9);
    // An x past the world's edge is the longitude one turn back.
    EXPECT_NEAR(web.inverse(25000000.0, 0.0)->lon, 25000000.0 / 6378137.0 * 57.29577951308232 - 360.0, 1e-9);
    // Holds both Mercators to the same rule: the equator maps to exactly 0 and back, and latitudes
    // 45 and -45 give exactly opposite y.
    for (std::uint32_t code : {3857u, 3395u}) {
        EXPECT_EQ(epsg(code).forward(12.0, 0.0)->y, 0.0) << code;
        EXPECT_EQ(epsg(code).inverse(1000.0, 0.0)->lat, 0.0) << code;
        EXPECT_EQ(epsg(code).forward(0.0, 45.0)->y, -epsg(code).forward(0.0, -45.0)->y) << code;
    }
}

// Far from its central meridian the transverse Mercator's series is no
// longer accurate; such points are refused both ways, with the limit stated.
TEST(ProjectionDomains, TransverseMercatorRefusesPointsBeyondItsSeriesDomain) {
    const ProjectionDefinition zone31 = epsg(32631);  // central meridian 3
    const std::string limit =
        " outside the domain where its series holds to 1 mm (more than 67.17 degrees of longitude from the central "
        "meridian on the equator)";
    EXPECT_TRUE(zone31.forward(3.0 + 67.0, 0.0));
    // On a sphere the distance from the central meridian grows with sin(longitude difference)
    // times cos(latitude). Here that is 0.87 * 0.5 = 0.43, well below the 0.92 reached at 67.17
    // degrees on the equator, so a limit on the longitude difference alone would be wrong.
    EXPECT_TRUE(zone31.forward(3.0 + 120.0, 60.0));  // far in longitude, near in η'
    EXPECT_TRUE(zone31.forward(3.0 + 179.0, 89.0));
    // At 67.5 degrees the first point is just past the limit, at 90 the image of the equator runs
    // to infinity, and at latitude 5 with 89 degrees the product is still 0.996.
    for (const auto& [lon, lat] : {std::pair{3.0 + 67.5, 0.0}, {3.0 + 84.0, 0.0}, {3.0 - 90.0, 0.0}, {3.0 + 89.0, 5.0}}) {
        EXPECT_EQ(forward_error(zone31, lon, lat), "projection domain error: transverse mercator input lon=" +
                                                       foundation::util::plain_number(lon) + ", lat=" + foundation::util::plain_number(lat) +
                                                       limit)
            << lon << " " << lat;
    }
    // The inverse reports the same limit text, with the easting written in plain digits.
    EXPECT_EQ(inverse_error(zone31, 1.037e10, 0.0),
              "projection domain error: transverse mercator inverse input x=10370000000, y=0" + limit);
    // An easting just past the forward's image of the limit is refused by the
    // inverse as well.
    const auto edge = zone31.forward(3.0 + 67.17, 0.0);
    ASSERT_TRUE(edge);
    // A point that forward accepts at the very limit must also be accepted on the way back, so the
    // two checks have to agree there.
    EXPECT_TRUE(zone31.inverse(edge->x, edge->y));
    // The offset is enlarged by one percent measured from the false easting of 500000, the x of
    // the central meridian. Only the fact of a refusal is checked, as the message would contain
    // the computed easting.
    EXPECT_NE(inverse_error(zone31, 500000.0 + (edge->x - 500000.0) * 1.01, 0.0), "accepted");
}

// Each point is projected, inverted and projected again, and the two plane positions are compared.
// Measuring in metres avoids judging longitudes near the poles, where a large angle covers little
// ground. Southern latitudes are included although the zone is a northern one, which gives
// negative northings.
TEST(ProjectionDomains, TransverseMercatorRoundTripsInsideItsDomain) {
    const ProjectionDefinition zone31 = epsg(32631);
    double worst = 0.0;
    // Whole-number steps are exact in doubles, so the last column at 65 is reached; latitudes run
    // from -89 to 87.
    for (double dlon = -65.0; dlon <= 65.0; dlon += 5.0) {
        for (double lat = -89.0; lat <= 89.0; lat += 4.0) {
            const auto xy = zone31.forward(3.0 + dlon, lat);
            ASSERT_TRUE(xy) << dlon << " " << lat;
            const auto back = zone31.inverse(xy->x, xy->y);
            ASSERT_TRUE(back);
            const auto again = zone31.forward(back->lon, back->lat);
            ASSERT_TRUE(again);
            // Only the largest error is kept, so one assertion after the loops covers all points:
            // a micrometre at worst.
            worst = std::max(worst, std::hypot(again->x - xy->x, again->y - xy->y));
        }
    }
    EXPECT_LT(worst, 1e-6);
}

// Albers draws a pole as an arc and not as a point, so even there the longitude can be recovered,
// and it is checked along with an exact latitude of 90 or -90.
TEST(ProjectionDomains, AlbersInvertsItsPolesExactly) {
    const ProjectionDefinition albers = epsg(5070);
    for (double lon : {-180.0, -100.0, -96.0, 0.0, 84.0, 179.0}) {
        for (double pole : {90.0, -90.0}) {
            const auto xy = albers.forward(lon, pole);
            ASSERT_TRUE(xy);
            const auto back = albers.inverse(xy->x, xy->y);
            ASSERT_TRUE(back) << lon << " " << pole << ": " << back.error().display();
            EXPECT_EQ(back->lat, pole) << lon;
            EXPECT_NEAR(back->lon, lon, 1e-9) << pole;
        }
        // A metre from the pole stays a metre from it, to a tenth of a metre.
        const auto near = albers.forward(lon, 90.0 - 1.0 / 111694.0);
        const auto back = albers.inverse(near->x, near->y);
        ASSERT_TRUE(back);
        // Near the pole the sine hardly changes: one metre away it is only about 1.2e-14 below 1,
        // while neighbouring doubles there are 1.1e-16 apart. One rounding step is thus about one
        // percent of the signal, which explains a tolerance so much looser than elsewhere. It also
        // ensures that the exact answer at the pole is not won by snapping nearby points to it.
        EXPECT_NEAR(back->lat, 90.0 - 1.0 / 111694.0, 0.1 / 111694.0) << lon;
    }
}

}  // namespace
}  // namespace qv::geo::projection
