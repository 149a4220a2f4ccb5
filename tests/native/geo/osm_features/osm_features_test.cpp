#include "geo/osm_features/osm_features.hpp"
#include "geo/osm_features/osm_json_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <nlohmann/json.hpp>

namespace qv::geo::osm_features {
namespace {

using nlohmann::json;

TEST(OsmIncrement, CountsOnFromANonNegativeIntegerAndRestartsOtherwise) {
    struct Case {
        json before;
        json after;
    };
    const Case cases[] = {
        {json(), json(1)},
        {json(0), json(1)},
        {json(41), json(42)},
        {json(std::int64_t{7}), json(8)},
        {json(-3), json(1)},
        {json(2.0), json(1)},
        {json("5"), json(1)},
        {json::array(), json(1)},
    };
    for (const Case& c : cases) {
        json counters = json::object();
        if (!c.before.is_null()) counters["incomplete_way"] = c.before;
        increment(counters, "incomplete_way");
        EXPECT_EQ(counters, json({{"incomplete_way", c.after}})) << c.before.dump();
    }
}

TEST(OsmTagsMatch, EveryFilterKeyPresentAndStringsEqual) {
    const json tags = {{"building", "yes"}, {"levels", 3}};
    struct Case {
        std::optional<json> filter;
        bool matches;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {json::object(), true},
        {json("building"), true},
        {json({{"building", true}}), true},
        {json({{"building", false}}), true},
        {json({{"building", "yes"}}), true},
        {json({{"building", "Yes"}}), false},
        {json({{"levels", "3"}}), false},  // a string asks for a string value
        {json({{"levels", 4}}), true},     // a number only for the key
        {json({{"building", "yes"}, {"roof", nullptr}}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tags_match(tags, c.filter), c.matches) << (c.filter ? c.filter->dump() : "none");
    }
    EXPECT_TRUE(tags_match(json::object(), json::object()));
    EXPECT_FALSE(tags_match(json::object(), json({{"building", true}})));
}

TEST(OsmFeature, KeysInByteOrder) {
    const json f = feature(json({{"a", 1}}), json({{"coordinates", {1.0, 2.0}}, {"type", "Point"}}));
    EXPECT_EQ(f.dump(), R"({"geometry":{"coordinates":[1.0,2.0],"type":"Point"},"properties":{"a":1},"type":"Feature"})");
}

TEST(OsmParse, WarningsCarryNullFields) {
    const auto parsed = parse_osm_features_value(json({{"elements", {{{"type", "relation"}}}}}), std::nullopt);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ((*parsed)["warnings"].dump(),
              R"([{"code":"unsupported_relation","field":null,"message":"unsupported_relation: OSM relations are )"
              R"(not parsed by the first-pass backend"},{"code":"empty_feature_set","field":null,"message":)"
              R"("empty_feature_set: OSM payload parsed to zero features"}])");
    EXPECT_EQ((*parsed)["skipped"], json({{"unsupported_relation", 1}}));
}

TEST(OsmParse, BoundsIgnoreANaNAfterTheFirstPosition) {
    // Native callers can hand over values no JSON text holds.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const json payload = {{"elements",
                           {{{"type", "node"}, {"id", 1}, {"lat", 1.0}, {"lon", 2.0}, {"tags", json::object()}},
                            {{"type", "node"}, {"id", 2}, {"lat", nan}, {"lon", 5.0}, {"tags", json::object()}},
                            {{"type", "node"}, {"id", 3}, {"lat", -1.0}, {"lon", nan}, {"tags", json::object()}}}}};
    const auto parsed = parse_osm_features_value(payload, std::nullopt);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ((*parsed)["bounds"], json({2.0, -1.0, 5.0, 1.0}));
}

TEST(OsmJsonText, DecodesOrNamesTheFault) {
    const auto decoded = decode_osm_json(R"({"elements": [1]})");
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, json({{"elements", {1}}}));

    const auto broken = decode_osm_json("{\"elements\": [");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind(), gis::GisError::Kind::InvalidArgument);
    const std::string message = broken.error().message();
    EXPECT_TRUE(message.starts_with("malformed_payload: invalid OSM JSON: parse error at line 1")) << message;
    EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;

    const auto deep = decode_osm_json(std::string(600, '[') + std::string(600, ']'));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message(),
              "malformed_payload: invalid OSM JSON: JSON nesting deeper than 512 levels at byte 512");
}

}  // namespace
}  // namespace qv::geo::osm_features
