#include "geo/osm_query/overpass_query.hpp"
#include "geo/osm_query/query_osm_features.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <nlohmann/json.hpp>

namespace qv::geo::osm_query {
namespace {

using nlohmann::json;

TEST(OverpassNumber, ShortestPlainDecimal) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {13.0, "13"},          {52.5, "52.5"},   {1e-7, "0.0000001"}, {-0.0, "-0"},     {0.0, "0"},
        {0.1, "0.1"},          {-13.25, "-13.25"}, {100.0, "100"},    {1e16, "10000000000000000"},
        {123456.789, "123456.789"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_query_number(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
    // The smallest subnormal: 323 zeros after the point, then its one digit.
    std::string tiny;
    append_query_number(tiny, 5e-324);
    EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
    // Every number written reads back as the same double.
    for (const double v : {0.1 + 0.2, 1.0 / 3.0, 52.51234567890123, -179.99999999999997, 1e300}) {
        std::string out;
        append_query_number(out, v);
        EXPECT_EQ(std::stod(out), v) << out;
        EXPECT_EQ(out.find('e'), std::string::npos) << out;
    }
}

TEST(OverpassRequestUrl, PercentEncodesEveryByteButTheUnreservedOnes) {
    EXPECT_EQ(overpass_request_url("http://h/api", "a-Z._~0 [\"]=;\xc3\x9f%"),
              "http://h/api?data=a-Z._~0%20%5B%22%5D%3D%3B%C3%9F%25");
    EXPECT_EQ(overpass_request_url("http://h/api?k=1", "x"), "http://h/api?k=1&data=x");
}

TEST(OverpassTagFilter, RefusesTagsThatAreNoObject) {
    for (const json& tags : {json::array({"building"}), json(nullptr), json("building")}) {
        const auto filter = overpass_tag_filter(tags);
        ASSERT_FALSE(filter.ok());
        EXPECT_EQ(filter.error().message(), "invalid_argument: tags must be a dict");
    }
}

TEST(OverpassTagFilter, ControlCharactersOnlyMatterWhereWritten) {
    // A value false or null is not written, so its key cannot change the query.
    const auto skipped = overpass_tag_filter(json({{"a\tb", false}, {"c", true}}));
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(*skipped, R"(["c"])");
    for (const json& tags : {json({{"a\tb", true}}), json({{"name", std::string("x\0y", 3)}})}) {
        const auto filter = overpass_tag_filter(tags);
        ASSERT_FALSE(filter.ok());
        EXPECT_EQ(filter.error().message(),
                  "invalid_argument: tag keys and values must not contain control characters");
    }
}

TEST(QueryOsmFeaturesValue, ACachedPayloadNeedsNoEndpoint) {
    const gis::Bounds aoi{13.3, 52.5, 13.4, 52.6};
    const json cache = {{"osm_json", nullptr}, {"cache_dir", 5}};
    const auto result = query_osm_features_value(aoi, json::object(), cache, std::nullopt, std::nullopt);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE((*result)["osm_json"].is_null());
    EXPECT_EQ((*result)["remote"], json({{"from_cache", true}, {"status", "mocked"}}));
    EXPECT_EQ((*result)["bounds"], json({13.3, 52.5, 13.4, 52.6}));
}

TEST(QueryOsmFeaturesValue, ErrorsInOrder) {
    const gis::Bounds aoi{13.3, 52.5, 13.4, 52.6};
    struct Case {
        gis::Bounds aoi;
        json tags;
        std::optional<json> cache;
        std::optional<std::string> endpoint;
        gis::GisError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {{0, 1, 1, 1}, json::array(), std::nullopt, std::nullopt, gis::GisError::Kind::InvalidBounds,
         "bounds order must be (left, bottom, right, top)"},
        {aoi, json::array(), std::nullopt, std::nullopt, gis::GisError::Kind::InvalidArgument,
         "invalid_argument: tags must be a dict"},
        {aoi, json::object(), json({{"cache_dir", "/tmp"}}), std::nullopt, gis::GisError::Kind::BackendUnavailable,
         "backend_unavailable: explicit Overpass endpoint or cache payload required; no hidden default downloads"},
        {aoi, json::object(), json("osm_json"), std::string("ftp://h/api"), gis::GisError::Kind::InvalidArgument,
         "unsupported_scheme: only http and https URLs are supported"},
        {aoi, json::object(), json({{"osm_json", "{"}}), std::string("http://h"), gis::GisError::Kind::InvalidArgument,
         nullptr},
    };
    for (const Case& c : cases) {
        const auto result = query_osm_features_value(c.aoi, c.tags, c.cache, c.endpoint, std::nullopt);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), c.kind);
        if (c.message != nullptr) {
            EXPECT_EQ(result.error().message(), c.message);
        } else {
            EXPECT_TRUE(result.error().message().starts_with("malformed_payload: invalid OSM JSON: "));
        }
    }
}

TEST(OverpassQueryText, AnyConditionIsAUnionOfOneStatementPairPerCondition) {
    const gis::Bounds box{13.3, 52.5, 13.4, 52.6};
    const std::string b = "(52.5,13.3,52.6,13.4)";
    const json tags = {{"waterway", true}, {"name", "a\"b"}, {"skip", false}, {"levels", 3}};
    EXPECT_EQ(overpass_query_text(box, tags, OverpassConditions::Any).value(),
              "[out:json];(node[\"name\"=\"a\\\"b\"]" + b + ";way[\"name\"=\"a\\\"b\"]" + b +
                  ";node[\"waterway\"]" + b + ";way[\"waterway\"]" + b + ";);out body;>;out skel qt;");
    // The conjunctive form keeps one pair with every condition.
    EXPECT_EQ(overpass_query_text(box, tags).value(),
              "[out:json];(node[\"name\"=\"a\\\"b\"][\"waterway\"]" + b + ";way[\"name\"=\"a\\\"b\"][\"waterway\"]" +
                  b + ";);out body;>;out skel qt;");
    // No condition at all asks for every element in both forms.
    const json none = {{"skip", false}};
    EXPECT_EQ(overpass_query_text(box, none, OverpassConditions::Any).value(), overpass_query_text(box, none).value());
    EXPECT_FALSE(overpass_query_text(box, json::array(), OverpassConditions::Any).ok());
}

}  // namespace
}  // namespace qv::geo::osm_query
