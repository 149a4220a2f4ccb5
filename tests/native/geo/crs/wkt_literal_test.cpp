/*
 * Reads WKT text at increasing strictness: the leading keyword gives the kind, a plain check trims
 * the text and balances its brackets, and a further check accepts WGS 84 only. Two functions named
 * validate_wkt_literal exist, in raster_tags and raster_write, so calls must stay qualified; the
 * raster_write one reports the plain check's errors before its own. Both hand back the trimmed
 * text rather than a parsed form.
 */
#include "geo/crs/wkt_literal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "crs_test_values.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::geo::crs {
namespace {

using testing::outcome;

TEST(WktLiteral, RecognisesTheFourCrsKeywordsInAnyCase) {
    EXPECT_EQ(wkt_kind("  geogcrs[\"x\"]"), WktKind::Geographic);
    EXPECT_EQ(wkt_kind("GEOGCS[\"x\"]"), WktKind::Geographic);
    EXPECT_EQ(wkt_kind("\n ProjCRS[\"x\"]"), WktKind::Projected);
    EXPECT_EQ(wkt_kind("PROJCS[\"x\"]"), WktKind::Projected);
    // Only the start of the text counts: BOUNDCRS is not recognised although a PROJCRS sits inside
    // it.
    for (const char* text : {"GEOGCRS (\"x\")", "GEODCRS[\"x\"]", "BOUNDCRS[PROJCRS[\"x\"]]", "", "EPSG:4326"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(wkt_kind(text), WktKind::NotWkt);
        EXPECT_FALSE(raster_tags::looks_like_wkt(text));
    }
}

TEST(WktLiteral, PlainCheckTrimsAndCountsBrackets) {
    const auto kept = raster_tags::validate_wkt_literal("  GEOGCRS[\"Moon\",DATUM[\"m\"]]\n");
    ASSERT_TRUE(kept) << kept.error().display();
    // Only the surrounding whitespace goes; the text inside is returned unchanged.
    EXPECT_EQ(*kept, "GEOGCRS[\"Moon\",DATUM[\"m\"]]");

    struct Case {
        const char* text;
        const char* message;
    };
    // In the last row the depth runs 1, 0, -1, 0, so a check of the final count alone would accept
    // it. The depth has to be tested at every closing bracket.
    const Case cases[] = {
        {"LOCAL_CS[\"x\"]", "CRS WKT must start with a supported WKT CRS token"},
        {"GEOGCRS[\"x\"", "CRS WKT has unbalanced brackets"},
        {"GEOGCRS[\"x\"]]", "CRS WKT has unbalanced brackets"},
        // Closing more than was opened is refused even when the count
        // ends at zero.
        {"GEOGCRS[\"x\"]][", "CRS WKT has unbalanced brackets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(raster_tags::validate_wkt_literal(c.text)), std::string("InvalidCrs: ") + c.message);
    }
}

TEST(WktLiteral, DeepNestingIsCountedNotRecursed) {
    // A recursive reader would need a stack frame for each of the million levels and could exhaust
    // the stack.
    constexpr std::size_t kDepth = 1'000'000;
    std::string text = "GEOGCRS[";
    text.append(kDepth, '[');
    text.append(kDepth, ']');
    text += "]";
    EXPECT_EQ(outcome(raster_tags::validate_wkt_literal(text)), "ok");
    // Removes the one bracket that closes GEOGCRS, leaving a depth of 1 at the end.
    text.pop_back();
    EXPECT_EQ(outcome(raster_tags::validate_wkt_literal(text)), "InvalidCrs: CRS WKT has unbalanced brackets");
}

TEST(WktLiteral, Wgs84CheckWantsTheDatumNamed) {
    // Lower case and padding together show that names match in any case, while the kept text is
    // trimmed but not changed back to upper case.
    const std::string lower = "  " + foundation::util::ascii_lower(testing::kWgs84GeographicWkt) + " ";
    const auto kept = raster_write::validate_wkt_literal(lower);
    ASSERT_TRUE(kept) << kept.error().display();
    EXPECT_EQ(*kept, foundation::util::ascii_lower(testing::kWgs84GeographicWkt));
    EXPECT_EQ(outcome(raster_write::validate_wkt_literal(testing::kWgs84UtmWkt)), "ok");
    // The underscored spelling of the names is accepted as well as the spaced one.
    EXPECT_EQ(outcome(raster_write::validate_wkt_literal(
                  R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137,298.257223563]]])")),
              "ok");

    const std::string refusal =
        "InvalidCrs: only WGS 84 WKT is validated; use EPSG:4326 or EPSG:3857 for authority CRS";
    // Named, but without a datum or ensemble.
    EXPECT_EQ(outcome(raster_write::validate_wkt_literal(R"(GEOGCRS["WGS 84",CS[ellipsoidal,2]])")), refusal);
    EXPECT_EQ(outcome(raster_write::validate_wkt_literal(
                  R"(GEOGCRS["ETRS89",DATUM["European Terrestrial Reference System 1989",ELLIPSOID["GRS 1980",6378137,298.257222101]]])")),
              refusal);
    EXPECT_EQ(outcome(raster_write::validate_wkt_literal(testing::kMoonGeographicWkt)), refusal);
    // The plain check's errors come first.
    EXPECT_EQ(outcome(raster_write::validate_wkt_literal("GEOGCRS[\"WGS 84\",DATUM[")),
              "InvalidCrs: CRS WKT has unbalanced brackets");
}

TEST(WktLiteral, OnlyAGeographicWgs84TextStandsForGeographicWgs84) {
    EXPECT_TRUE(wkt_is_geographic_wgs84(testing::kWgs84GeographicWkt));
    EXPECT_TRUE(wkt_is_geographic_wgs84(R"(geogcs["wgs 84",datum["wgs84"]])"));
    // This text passes the raster_write check above but is projected. Treating it as geographic
    // would let projected coordinates be read as degrees.
    EXPECT_FALSE(wkt_is_geographic_wgs84(testing::kWgs84UtmWkt));
    EXPECT_FALSE(wkt_is_geographic_wgs84(testing::kMoonGeographicWkt));
}

}  // namespace
}  // namespace qv::geo::crs
