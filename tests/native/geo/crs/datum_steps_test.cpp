/*
 * Checks which datum steps lie between two CRSs, the raster warnings made from those steps, and
 * the built-in datum of a single CRS. Steps meet at WGS 84: a pair on two other datums takes one
 * step to it and one from it, while a pair on one datum takes none. Both functions that take a
 * pair report a refused pair as an error, so an empty list means that no step is needed.
 */
#include "geo/crs/datum_steps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crs_test_values.hpp"

namespace qv::geo::crs {
namespace {

using testing::kWgs84UtmWkt;
using testing::outcome;
using testing::parsed;

// EPSG:2154 rests on RGF93 v1 and EPSG:5070 on NAD83, so neither side is WGS 84 and both steps
// appear, in the order they are travelled.
TEST(DatumSteps, LambertFranceToAlbersUsaGoesThroughWgs84) {
    const auto steps = datum_steps(parsed("EPSG:2154"), parsed("EPSG:5070"));
    ASSERT_TRUE(steps) << steps.error().display();
    ASSERT_EQ(steps->size(), 2u);
    const DatumStep& first = (*steps)[0];
    EXPECT_EQ(first.epsg_code, 1671u);
    EXPECT_EQ(first.name, "RGF93 v1 to WGS 84 (1)");
    EXPECT_EQ(first.method, "Geocentric translations (geog2D domain)");
    EXPECT_EQ(first.method_epsg_code, 9603u);
    EXPECT_EQ(first.datum, BuiltinDatum::Rgf93v1);
    EXPECT_FALSE(first.reverse);
    // All three shifts are zero, so the step moves no coordinate; what it adds for the user is the
    // published accuracy of treating the two datums as one.
    EXPECT_EQ(first.translation_m, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(first.accuracy_m, 1.0);
    EXPECT_EQ(first.source_datum(), "RGF93 v1");
    EXPECT_EQ(first.target_datum(), "WGS 84");
    const DatumStep& second = (*steps)[1];
    EXPECT_EQ(second.epsg_code, 1188u);
    EXPECT_EQ(second.name, "NAD83 to WGS 84 (1)");
    EXPECT_EQ(second.datum, BuiltinDatum::Nad83);
    // EPSG:1188 is published from NAD83 to WGS 84, and this step leaves WGS 84, so it is used in
    // reverse. The name keeps the published direction, while source_datum and target_datum follow
    // the direction travelled.
    EXPECT_TRUE(second.reverse);
    EXPECT_EQ(second.accuracy_m, 4.0);
    EXPECT_EQ(second.source_datum(), "WGS 84");
    EXPECT_EQ(second.target_datum(), "NAD83");

    const auto warnings = datum_step_warnings(parsed("EPSG:2154"), parsed("EPSG:5070"));
    ASSERT_TRUE(warnings) << warnings.error().display();
    // The arrow gives the direction travelled and the brackets the published name, so the second
    // message runs from WGS 84 to NAD83 yet names "NAD83 to WGS 84 (1)". Comparing whole vectors
    // also fixes the warning code, the field "crs" and the order.
    EXPECT_EQ(*warnings,
              (std::vector<gis::RasterWarning>{
                  {"datum_null_transformation",
                   "RGF93 v1 -> WGS 84 via EPSG:1671 (RGF93 v1 to WGS 84 (1); null geocentric translation, published "
                   "accuracy 1 m)",
                   "crs"},
                  {"datum_null_transformation",
                   "WGS 84 -> NAD83 via EPSG:1188 (NAD83 to WGS 84 (1); null geocentric translation, published "
                   "accuracy 4 m, applied in reverse)",
                   "crs"}}));
}

TEST(DatumSteps, OnlyStepsThatLeaveOrReachWgs84) {
    struct Case {
        const char* label;
        CrsSpec source, target;
        std::vector<std::string> messages;
    };
    // An empty message list stands for a pair that succeeds without a warning. EPSG:4269 to
    // EPSG:5070 shows that a change of projection alone is no datum step, as both sides are on
    // NAD83.
    const Case cases[] = {
        {"from NAD83", parsed("EPSG:5070"), parsed("EPSG:4326"),
         {"NAD83 -> WGS 84 via EPSG:1188 (NAD83 to WGS 84 (1); null geocentric translation, published accuracy 4 m)"}},
        {"to NAD83", parsed("EPSG:4326"), parsed("EPSG:5070"),
         {"WGS 84 -> NAD83 via EPSG:1188 (NAD83 to WGS 84 (1); null geocentric translation, published accuracy 4 m, "
          "applied in reverse)"}},
        {"from NAD83 lon/lat", parsed("EPSG:4269"), parsed("EPSG:3857"),
         {"NAD83 -> WGS 84 via EPSG:1188 (NAD83 to WGS 84 (1); null geocentric translation, published accuracy 4 m)"}},
        {"NAD83 lon/lat to NAD83 Albers", parsed("EPSG:4269"), parsed("EPSG:5070"), {}},
        {"one datum", parsed("EPSG:32633"), parsed("EPSG:32634"), {}},
        {"equivalent", parsed("EPSG:2154"), parsed("EPSG:2154"), {}},
        {"a custom projection counts as WGS 84", parsed("EPSG:4326"),
         CrsSpec::from_projection(projection::ProjectionDefinition::web_mercator()), {}},
        {"planetary", parsed("IAU:30100"), parsed("IAU:30110"), {}},
        {"geocentric", parsed("EPSG:4978"), parsed("EPSG:4326"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto warnings = datum_step_warnings(c.source, c.target);
        // A failed assertion leaves the whole test, so the cases after it do not run.
        ASSERT_TRUE(warnings) << warnings.error().display();
        std::vector<std::string> messages;
        for (const gis::RasterWarning& w : *warnings) messages.push_back(w.message);
        EXPECT_EQ(messages, c.messages);
    }
}

// An Earth to Moon pair and a pair without a built-in road both come back as errors; an empty list
// would wrongly read as "no datum change".
TEST(DatumSteps, TheGateDecidesFirst) {
    EXPECT_EQ(outcome(datum_steps(parsed("EPSG:4326"), parsed("IAU:30100"))),
              "InvalidCrs: body mismatch: Moon planetary CRS cannot transform to an Earth EPSG CRS");
    EXPECT_EQ(outcome(datum_step_warnings(parsed("EPSG:4326"), parsed("EPSG:4267"))),
              "BackendUnavailable: CRS transform EPSG:4326 to EPSG:4267 requires an unavailable "
              "PROJ backend");
}

TEST(DatumOf, KnowsTheBuiltInEarthDatums) {
    EXPECT_EQ(datum_of(parsed("EPSG:2154")).value(), BuiltinDatum::Rgf93v1);
    EXPECT_EQ(datum_of(parsed("EPSG:5070")).value(), BuiltinDatum::Nad83);
    EXPECT_EQ(datum_of(parsed("EPSG:4269")).value(), BuiltinDatum::Nad83);
    // The UTM codes are the first and last zones of each hemisphere: 32601 to 32660 north, 32701
    // to 32760 south.
    for (const char* code : {"EPSG:3395", "EPSG:3857", "EPSG:4326", "EPSG:4978", "EPSG:4979", "EPSG:5041", "EPSG:5042",
                             "EPSG:32601", "EPSG:32660", "EPSG:32701", "EPSG:32760"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(datum_of(parsed(code)).value(), BuiltinDatum::Wgs84);
    }
    EXPECT_EQ(datum_of(CrsSpec::from_projection(projection::ProjectionDefinition::web_mercator())).value(), BuiltinDatum::Wgs84);
    EXPECT_EQ(outcome(datum_of(parsed("EPSG:4999"))),
              "BackendUnavailable: CRS EPSG:4999 has no built-in datum definition");
    // The text names WGS 84 as its datum, yet a projected WKT gets no built-in datum. The message
    // shows a CRS by its code, by its whole WKT, or as <unknown> when it has neither.
    EXPECT_EQ(outcome(datum_of(parsed(kWgs84UtmWkt))), "BackendUnavailable: CRS " +
                                                           std::string(kWgs84UtmWkt) +
                                                           " has no built-in datum definition");
    EXPECT_EQ(outcome(datum_of(CrsSpec{})),
              "BackendUnavailable: CRS <unknown> has no built-in datum definition");
}

}  // namespace
}  // namespace qv::geo::crs
