/*
 * Checks how the crs member of a GeoJSON document becomes a CRS. There are three outcomes: a
 * recognized name gives a CRS, a text name that cannot be resolved gives an InvalidCrs error, and
 * a missing, blank or otherwise unusable name gives no CRS and no error.
 */
#include "geo/vector_read/geojson_crs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "geo/crs/crs_label.hpp"

namespace qv::geo::vector_read {
namespace {

using nlohmann::json;

// nlohmann reads a braced list of pairs that each start with a string as an object, so this builds
// nested objects, not arrays.
json named(const json& name) { return json{{"crs", {{"type", "name"}, {"properties", {{"name", name}}}}}}; }

// The canonical label, "none", or the error's display text.
std::string crs_outcome(const json& document) {
    auto crs = geojson_crs(document);
    if (!crs.ok()) return crs.error().display();
    return crs.value() ? geo::crs::label_or_unknown(*crs.value()) : std::string("none");
}

TEST(GeojsonCrs, NamesOfTheEpsgFormsInUse) {
    // Lower case is accepted in the short "epsg:" prefix but not in the URN, and white space
    // around a name is dropped. A version between the colons or a letter after the code is
    // refused. Where two EPSG parts occur, as in urn:x:EPSG::12/EPSG/0/3857, the result is 3857,
    // not 12.
    const std::pair<const char*, const char*> cases[] = {
        {"EPSG:3857", "EPSG:3857"},
        {"epsg:3857", "EPSG:3857"},
        {"  EPSG:4326\t", "EPSG:4326"},
        {"urn:ogc:def:crs:EPSG::4326", "EPSG:4326"},
        {"http://www.opengis.net/def/crs/EPSG/0/4326", "EPSG:4326"},
        {"EPSG/4326", "EPSG:4326"},
        {"urn:x:EPSG::12/EPSG/0/3857", "EPSG:3857"},
        // The longitude-latitude names of WGS 84 most files carry.
        {"urn:ogc:def:crs:OGC:1.3:CRS84", "EPSG:4326"},
        {"OGC:CRS84", "EPSG:4326"},
        {"urn:ogc:def:crs:EPSG:6.6:4326",
         "InvalidCrs: invalid_crs: unsupported GeoJSON CRS name \"urn:ogc:def:crs:EPSG:6.6:4326\""},
        {"urn:ogc:def:crs:epsg::4326", "InvalidCrs: invalid_crs: unsupported GeoJSON CRS name \"urn:ogc:def:crs:epsg::4326\""},
        {"urn:ogc:def:crs:EPSG::4326x",
         "InvalidCrs: invalid_crs: unsupported GeoJSON CRS name \"urn:ogc:def:crs:EPSG::4326x\""},
        {"ogc:crs84", "InvalidCrs: invalid_crs: unsupported GeoJSON CRS name \"ogc:crs84\""},
        {"say \"hi\"", "InvalidCrs: invalid_crs: unsupported GeoJSON CRS name \"say \\\"hi\\\"\""},
        {"   ", "none"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(crs_outcome(named(name)), expected) << name;
}

TEST(GeojsonCrs, ParserRefusalsAreInvalidCrs) {
    for (const char* name : {"urn:ogc:def:crs:EPSG::", "EPSG:not-a-code", "EPSG:999999999"}) {
        auto crs = geojson_crs(named(name));
        ASSERT_FALSE(crs.ok()) << name;
        EXPECT_EQ(crs.error().kind(), gis::GisError::Kind::InvalidCrs);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(crs.error().message().rfind("invalid_crs: ", 0), 0u) << crs.error().message();
    }
}

TEST(GeojsonCrs, AnUnusableCrsMemberIsNoCrs) {
    // A number is not taken for a code: 4326 without quotes counts as no name. A document that is
    // an array must give "none" as well.
    const char* documents[] = {
        R"({"type": "Point"})",
        R"({"crs": null})",
        R"({"crs": {"type": "link", "properties": {"href": "x.prj"}}})",
        R"({"crs": {"type": "name", "properties": {"name": 4326}}})",
        R"({"crs": {"properties": []}})",
        R"([1, 2])",
    };
    for (const char* text : documents) EXPECT_EQ(crs_outcome(json::parse(text)), "none") << text;
}

}  // namespace
}  // namespace qv::geo::vector_read
