/*
 * Checks how a layer record is turned into JSON and into a one-line text, how warnings are
 * collected without repeats, and how the record's CRS fields become a CRS. One filled record
 * serves three of the tests, so a field changed there may need new expected texts in several
 * places. The JSON is compared as dumped text, which fixes member order and number form as well as
 * the values.
 */
#include "geo/vector_info/vector_info.hpp"
#include "geo/vector_info/vector_info_json.hpp"
#include "geo/vector_info/warning_once.hpp"

#include <gtest/gtest.h>

#include <string>
#include <nlohmann/json.hpp>

#include "geo/crs/crs_label.hpp"
#include "geo/vector_crs/vector_crs.hpp"

namespace qv::geo::vector_info {
namespace {

using nlohmann::json;

VectorInfo full_record() {
    VectorInfo info;
    info.path = "a.geojson";
    info.layer_name = "a";
    info.geometry_type = "Point";
    info.feature_count = 3;
    // The two fields mirror each other: one has nullable but no width or precision, the other the
    // reverse, so each of these optionals is dumped both as a value and as null.
    info.schema = {SchemaField{"name", "string", false, std::nullopt, std::nullopt},
                   SchemaField{"w", "integer", std::nullopt, 8, 2}};
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "4326"}};
    info.bounds = gis::Bounds{0, 1, 2, 3};
    info.is_georeferenced = true;
    info.warnings.emplace_back("note", "a note");
    return info;
}

TEST(VectorInfoJson, TwelveMembersInByteOrderWithIntegersAndFloatsApart) {
    // Bounds are set from whole numbers yet must print as 0.0 to 3.0, while the feature count
    // prints as 3. Comparing parsed JSON would miss a mix-up, because nlohmann treats 3 and 3.0 as
    // equal.
    EXPECT_EQ(vector_info_json(full_record()).dump(),
              R"({"bounds":[0.0,1.0,2.0,3.0],"crs_authority":{"code":"4326","name":"EPSG"},"crs_wkt":null,)"
              R"("driver":"GeoJSON","feature_count":3,"geometry_type":"Point","is_georeferenced":true,)"
              R"("layer_count":1,"layer_name":"a","path":"a.geojson",)"
              R"("schema":[{"name":"name","nullable":false,"precision":null,"type":"string","width":null},)"
              R"({"name":"w","nullable":null,"precision":2,"type":"integer","width":8}],)"
              R"("warnings":[{"code":"note","field":null,"message":"a note"}]})");
}

TEST(VectorInfoJson, AnEmptyRecordHasNullsWhereNothingIsKnown) {
    const json out = vector_info_json(VectorInfo{});
    for (const char* member : {"layer_name", "crs_wkt", "crs_authority", "bounds"}) {
        EXPECT_TRUE(out[member].is_null()) << member;
    }
    EXPECT_EQ(out["warnings"], json::array());
    EXPECT_EQ(out["geometry_type"], "Unknown");
}

TEST(VectorInfoRepr, QuotesTextsAndShowsTheLayerAsAnOption) {
    EXPECT_EQ(full_record().repr(), R"(VectorInfo(path="a.geojson", driver="GeoJSON", layer_name=Some("a"), feature_count=3))");
    VectorInfo windows;
    // Both the backslashes and the quotes of this path must come out escaped.
    windows.path = "C:\\data\\\"x\".geojson";
    EXPECT_EQ(windows.repr(),
              R"(VectorInfo(path="C:\\data\\\"x\".geojson", driver="GeoJSON", layer_name=None, feature_count=0))");
}

TEST(WarningOnce, AddsACodeOnlyOnce) {
    std::vector<gis::RasterWarning> warnings;
    warning_once(warnings, "empty_geometry", "first", "geometry");
    warning_once(warnings, "empty_geometry", "second", std::nullopt);
    // A code that is only a prefix of a stored one still counts as new, so codes must be compared
    // whole.
    warning_once(warnings, "empty_geometr", "prefix of the first", std::nullopt);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], gis::RasterWarning("empty_geometry", "first", "geometry"));
    EXPECT_EQ(warnings[1].code, "empty_geometr");
}

TEST(VectorInfoCrs, TheRecordIsWhatCrsResolutionReads) {
    // The record has no WKT, so the label has to come from the authority name and code.
    auto crs = vector_crs::crs_spec_from_vector_crs_fields(full_record());
    ASSERT_TRUE(crs.ok() && crs.value());
    EXPECT_EQ(geo::crs::label_or_unknown(*crs.value()), "EPSG:4326");
}

}  // namespace
}  // namespace qv::geo::vector_info
