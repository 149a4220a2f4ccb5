/*
 * Checks schema inference and column filtering on features built in memory, without files.
 * infer_schema turns the properties of a feature list into sorted fields with a type and a
 * nullable flag, while filter_columns cuts the properties down to the requested names. The last
 * test feeds one into the other.
 */
#include "geo/vector_read/column_filter.hpp"
#include "geo/vector_read/schema_inference.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::geo::vector_read {
namespace {

using nlohmann::json;

// Makes one feature per argument, each argument being the JSON text of its properties object.
std::vector<json> with_properties(std::initializer_list<const char*> properties) {
    std::vector<json> features;
    for (const char* text : properties) features.push_back(json{{"type", "Feature"}, {"properties", json::parse(text)}});
    return features;
}

struct SchemaCase {
    std::vector<json> features;
    const char* type;
    bool nullable;
};

TEST(InferSchema, TypesAndNullabilityOfOneProperty) {
    // Integer and float widen to "float", while other combinations become "mixed". A null does not
    // change the type unless there is nothing else, but it sets the nullable flag, as does a
    // feature that lacks the property.
    const SchemaCase cases[] = {
        {with_properties({R"({"v": 1})", R"({"v": 2.5})"}), "float", false},
        {with_properties({R"({"v": 1})", R"({"v": "x"})"}), "mixed", false},
        {with_properties({R"({"v": true})", R"({"v": 1})", R"({"v": 2.5})"}), "mixed", false},
        {with_properties({R"({"v": 3})", R"({"v": -3})"}), "integer", false},
        {with_properties({R"({"v": 3.0})"}), "float", false},
        {with_properties({R"({"v": null})", R"({"v": null})"}), "null", true},
        {with_properties({R"({"v": [1]})", R"({"v": null})"}), "array", true},
        {with_properties({R"({"v": {}})", R"({"v": "x"})", R"({"w": 1})"}), "mixed", true},
        {with_properties({R"({"v": "a"})", R"({})"}), "string", true},
    };
    for (const SchemaCase& c : cases) {
        const auto schema = infer_schema(c.features);
        ASSERT_GE(schema.size(), 1u);
        // "v" sorts before "w", so index 0 is right even for the row that has a second property.
        EXPECT_EQ(schema[0], (vector_info::SchemaField{"v", c.type, c.nullable, std::nullopt, std::nullopt})) << c.features[0].dump();
    }
}

TEST(InferSchema, NamesInByteOrderAndEveryValueCountsForNullability) {
    std::vector<json> features = with_properties({R"({"a_1": 1, "a": 1, "B": 1})"});
    features.push_back(42);  // not a feature, yet it lacks every property
    const auto schema = infer_schema(features);
    ASSERT_EQ(schema.size(), 3u);
    // Capital B is byte 66 and small a is 97, so "B" comes first; "a" precedes "a_1" because it is
    // its prefix.
    EXPECT_EQ(schema[0].name, "B");
    EXPECT_EQ(schema[1].name, "a");
    EXPECT_EQ(schema[2].name, "a_1");
    for (const vector_info::SchemaField& field : schema) EXPECT_EQ(field.nullable, true) << field.name;
    EXPECT_TRUE(infer_schema({}).empty());
}

TEST(FilterColumns, KeepsOnlyTheWantedNamesWhateverTheRequestsOrder) {
    std::vector<json> features = with_properties({R"({"name": "a", "z": 1})", R"({"z": 2})"});
    features.push_back(json{{"type", "Feature"}, {"id", 7}});
    features.push_back("not a feature");
    const auto kept = filter_columns(features, {"name", "name", "missing"});
    EXPECT_EQ(kept[0]["properties"], json::parse(R"({"name": "a"})"));
    EXPECT_EQ(kept[1]["properties"], json::object());
    // A feature without properties gains an empty object, while the plain string below passes
    // through unchanged.
    EXPECT_EQ(kept[2], json::parse(R"({"type": "Feature", "id": 7, "properties": {}})"));
    EXPECT_EQ(kept[3], "not a feature");
    // An empty request removes all columns; it does not mean "no filter".
    const auto none = filter_columns(features, {});
    EXPECT_TRUE(infer_schema(none).empty());
}

}  // namespace
}  // namespace qv::geo::vector_read
