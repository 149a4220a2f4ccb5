/*
 * Checks projection definitions from two sides: what they say about themselves and whether forward
 * and inverse undo each other. The first tests fix the exact text, the numeric tags and the
 * parameter access of a definition. The round-trip tests then send a grid of points through
 * forward and back with one shared helper, each test choosing codes and an area where the
 * projection is meant to work. No outside reference is involved, so an error shared by both
 * directions would not show here.
 */
#include "geo/projection/projection_definition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geo/projection/body.hpp"
#include "geo/projection/epsg_projections.hpp"
#include "geo/projection/iau_codes.hpp"
#include "geo_test_values.hpp"

namespace qv::geo::projection {
namespace {

using testing::kNaN;


// The comparison is character by character: renaming a field, reordering it or changing how a
// number prints fails the test. A planetocentric kind shows its own name outside but the name of
// the shared parameter struct inside, and Web Mercator, without parameters, is a bare word.
TEST(ProjectionText, BuiltInDefinitionsHaveTheirCanonicalTexts) {
    struct Case {
        // The lookups answer with an optional, kept as it is so that an unknown code fails with
        // the expected text instead of throwing while the table is built.
        std::optional<ProjectionDefinition> definition;
        std::string text;
    };
    const Case cases[] = {
        {epsg_projection_definition(32633),
         "TransverseMercator(TransverseMercator { ellipsoid: Ellipsoid { a: 6378137.0, f: 0.0033528106647474805 }, "
         "lat0_deg: 0.0, lon0_deg: 15.0, k0: 0.9996, false_easting: 500000.0, false_northing: 0.0 })"},
        {epsg_projection_definition(32733),
         "TransverseMercator(TransverseMercator { ellipsoid: Ellipsoid { a: 6378137.0, f: 0.0033528106647474805 }, "
         "lat0_deg: 0.0, lon0_deg: 15.0, k0: 0.9996, false_easting: 500000.0, false_northing: 10000000.0 })"},
        {epsg_projection_definition(3857), "WebMercator"},
        {epsg_projection_definition(2154),
         "LambertConformal2Sp(LambertConformal2Sp { ellipsoid: Ellipsoid { a: 6378137.0, f: 0.003352810681182319 }, "
         "lat_f_deg: 46.5, lon_f_deg: 3.0, lat1_deg: 49.0, lat2_deg: 44.0, easting_f: 700000.0, "
         "northing_f: 6600000.0 })"},
        {epsg_projection_definition(5070),
         "AlbersEqualArea(AlbersEqualArea { ellipsoid: Ellipsoid { a: 6378137.0, f: 0.003352810681182319 }, "
         "lat_f_deg: 23.0, lon_f_deg: -96.0, lat1_deg: 29.5, lat2_deg: 45.5, easting_f: 0.0, northing_f: 0.0 })"},
        {epsg_projection_definition(3395),
         "MercatorA(MercatorA { ellipsoid: Ellipsoid { a: 6378137.0, f: 0.0033528106647474805 }, lon0_deg: 0.0, "
         "k0: 1.0, false_easting: 0.0, false_northing: 0.0 })"},
        {epsg_projection_definition(5042),
         "PolarStereographicA(PolarStereographicA { ellipsoid: Ellipsoid { a: 6378137.0, f: 0.0033528106647474805 }, "
         "lat0_deg: -90.0, lon0_deg: 0.0, k0: 0.994, false_easting: 2000000.0, false_northing: 2000000.0 })"},
        {iau_projection(mars(), 49930),
         "PlanetocentricPolarStereographicA(PolarStereographicA { ellipsoid: Ellipsoid { a: 3396190.0, f: 0.0 }, "
         "lat0_deg: 90.0, lon0_deg: 0.0, k0: 1.0, false_easting: 0.0, false_northing: 0.0 })"},
        {iau_projection(moon(), 30115),
         "PlanetocentricEquirectangular(Equirectangular { ellipsoid: Ellipsoid { a: 1737400.0, f: 0.0 }, "
         "lat0_deg: 0.0, lon0_deg: 180.0, lat_ts_deg: 0.0, false_easting: 0.0, false_northing: 0.0 })"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.definition) << c.text;
        EXPECT_EQ(c.definition->text(), c.text);
    }
}

// Covers the places where number formatting changes form: 0.0001 stays decimal while 1e-5 takes an
// exponent, and 123456789012345.6 stays decimal while 1e16 does not. Minus zero, NaN and infinity
// must survive too. Such parameters are accepted when the definition is built; nothing is
// projected with them here.
TEST(ProjectionText, NumbersUseTheShortestDebugForm) {
    const auto definition = ProjectionDefinition::equirectangular(
        {.ellipsoid = {1e16, 1e-5}, .lat0_deg = -0.0, .lon0_deg = kNaN, .lat_ts_deg = -INFINITY,
         .false_easting = 0.0001, .false_northing = 123456789012345.6});
    EXPECT_EQ(definition.text(),
              "Equirectangular(Equirectangular { ellipsoid: Ellipsoid { a: 1e16, f: 1e-5 }, lat0_deg: -0.0, "
              "lon0_deg: NaN, lat_ts_deg: -inf, false_easting: 0.0001, false_northing: 123456789012345.6 })");
}

// The tags are compared as plain integers, so inserting or reordering enumerators fails here even
// when all the code still compiles.
TEST(ProjectionDefinitionTest, KindsKeepTheirTagsAndPayloads) {
    const auto mars_polar = iau_projection(mars(), 49932);
    ASSERT_TRUE(mars_polar);
    EXPECT_EQ(static_cast<int>(mars_polar->kind()), 6);
    EXPECT_TRUE(mars_polar->is_planetocentric());
    // Asking for the wrong parameter struct gives a null pointer, not an error. The planetocentric
    // kind hands out the same struct as the ordinary polar stereographic, so the kind, and not the
    // struct, tells them apart.
    ASSERT_NE(mars_polar->params<PolarStereographicA>(), nullptr);
    // Code 49932 carries the flattened Mars ellipsoid, whereas 49930 in the text test above has
    // flattening 0.
    EXPECT_EQ(mars_polar->params<PolarStereographicA>()->ellipsoid, (Ellipsoid{3396190.0, 0.00588600755552545}));
    EXPECT_EQ(mars_polar->params<Equirectangular>(), nullptr);

    const auto utm = epsg_projection_definition(32633);
    ASSERT_TRUE(utm);
    EXPECT_EQ(static_cast<int>(utm->kind()), 2);
    EXPECT_FALSE(utm->is_planetocentric());
    EXPECT_EQ(static_cast<int>(ProjectionDefinition::web_mercator().kind()), 8);
}

// Forward then inverse on a grid inside each system's area gives the input
// back within 1e-9 degrees, for every built-in definition: all 120 UTM
// zones, the curated EPSG systems and every IAU projection.
struct Area {
    // Degrees, with west below east. The edges may pass the antimeridian: UTM zone 1 runs from
    // -183 to -171.
    double west, south, east, north;
};

// Visits 13 by 13 points, both edges included. The ASSERT macros return from this helper only, so
// after a refusal the rest of this area is skipped but the caller goes on to its next system.
void expect_round_trips(const ProjectionDefinition& definition, const Area& area, const std::string& label) {
    constexpr int kSteps = 12;
    for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; j <= kSteps; ++j) {
            // Multiplying before dividing keeps whole-degree grids exact: from -183 to -171 the
            // step is one degree.
            const double lon = area.west + (area.east - area.west) * i / kSteps;
            const double lat = area.south + (area.north - area.south) * j / kSteps;
            const auto xy = definition.forward(lon, lat);
            ASSERT_TRUE(xy) << label << " " << lon << "," << lat << ": " << xy.error().display();
            const auto back = definition.inverse(xy->x, xy->y);
            ASSERT_TRUE(back) << label << " " << lon << "," << lat << ": " << back.error().display();
            // Removes a whole turn: 183 that returns as -177 gives -360 + 540 = 180, then 0. No
            // correction for a negative remainder is needed while the difference stays above -540,
            // which holds for the areas used here.
            const double dlon = std::fmod(back->lon - lon + 540.0, 360.0) - 180.0;
            EXPECT_NEAR(dlon, 0.0, 1e-9) << label << " " << lon << "," << lat;
            EXPECT_NEAR(back->lat, lat, 1e-9) << label << " " << lon << "," << lat;
        }
    }
}

// Codes 32601 to 32660 are the northern zones and 32701 to 32760 the southern ones. Six degrees
// either side is twice a zone's nominal half width, so the overlap with both neighbours is
// covered.
TEST(ProjectionRoundTrip, EveryUtmZoneWithinSixDegreesOfItsMeridian) {
    for (std::uint32_t zone = 1; zone <= 60; ++zone) {
        // Zone 1 gives -177, zone 31 gives 3 and zone 60 gives 177.
        const double cm = 6.0 * zone - 183.0;
        expect_round_trips(epsg_projection_definition(32600 + zone).value(), {cm - 6.0, 0.0, cm + 6.0, 84.0},
                           "EPSG:" + std::to_string(32600 + zone));
        expect_round_trips(epsg_projection_definition(32700 + zone).value(), {cm - 6.0, -80.0, cm + 6.0, 0.0},
                           "EPSG:" + std::to_string(32700 + zone));
    }
}

// The areas stop short of what cannot return: a polar projection maps its pole to one point, where
// the longitude is lost, and the Mercators send the poles to infinity.
TEST(ProjectionRoundTrip, CuratedEpsgSystems) {
    const std::pair<std::uint32_t, Area> systems[] = {
        {2154, {-9.9, 41.1, 10.3, 51.6}},      {3395, {-180.0, -85.0, 180.0, 85.0}},
        {3857, {-180.0, -85.0, 180.0, 85.0}},  {5041, {-180.0, 60.0, 180.0, 89.9}},
        {5042, {-180.0, -89.9, 180.0, -60.0}}, {5070, {-124.8, 24.4, -66.9, 49.4}},
    };
    for (const auto& [code, area] : systems) {
        expect_round_trips(epsg_projection_definition(code).value(), area, "EPSG:" + std::to_string(code));
    }
}

// Tries all hundred codes of each body's block and skips those without a projection.
TEST(ProjectionRoundTrip, EveryIauProjection) {
    for (const Body* body : {&moon(), &mars()}) {
        const std::uint32_t base = body->kind == BodyKind::Moon ? 30100 : 49900;
        int found = 0;
        for (std::uint32_t code = base; code < base + 100; ++code) {
            const auto definition = iau_projection(*body, code);
            if (!definition) continue;
            ++found;
            const auto* polar = definition->params<PolarStereographicA>();
            // The parameter struct decides the area: without polar parameters nearly the whole
            // globe is used, otherwise the hemisphere of the projection's own pole, up to 0.1
            // degree from it.
            const Area area = !polar                   ? Area{-180.0, -89.9, 179.9, 89.9}
                              : polar->lat0_deg > 0.0 ? Area{-180.0, 0.0, 180.0, 89.9}
                                                      : Area{-180.0, -89.9, 180.0, 0.0};
            expect_round_trips(*definition, area, body->name + " " + std::to_string(code));
        }
        // The count keeps the loop honest: if the lookup stopped recognising codes, every one
        // would be skipped and the test would otherwise pass without checking anything.
        EXPECT_EQ(found, body->kind == BodyKind::Moon ? 4 : 8);
    }
}

}  // namespace
}  // namespace qv::geo::projection
