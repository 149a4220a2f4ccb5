/*
 * Checks how intersection_feature joins two source features and a ready geometry into one new
 * Feature. A property name found on one side stays as it is, while a shared one is written twice,
 * with the left and the right suffix. Properties that are no object, and generated names that are
 * already taken, come back as errors.
 */
#include "geo/vector_clip/intersection_feature.hpp"

#include <gtest/gtest.h>

#include <string>
#include <nlohmann/json.hpp>

namespace qv::geo::vector_clip {
namespace {

using nlohmann::json;

// The text is pasted in unchecked, so it can also be null or an array. The id and bbox are there
// to show that they do not reach the output.
json with_properties(const char* properties) {
    return json::parse(std::string(R"({"type": "Feature", "id": 9, "bbox": [0, 0, 1, 1], "geometry": null,
                                       "properties": )") + properties + "}");
}

const json kGeometry = json::parse(R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 0]]]})");

TEST(IntersectionFeature, OnlyTypeGeometryAndMergedPropertiesAreKept) {
    const auto out = intersection_feature(with_properties(R"({"b": 2, "a": 1})"), with_properties(R"({"c": 4, "b": 3})"),
                                          kGeometry, {"_left", "_right"});
    ASSERT_TRUE(out.ok()) << out.error().display();
    // Only "b" is on both sides, so it splits into b_left 2 and b_right 3; "a" and "c" keep their
    // names.
    EXPECT_EQ(out.value(), json({{"type", "Feature"},
                                 {"geometry", kGeometry},
                                 {"properties", {{"a", 1}, {"b_left", 2}, {"b_right", 3}, {"c", 4}}}}));
}

TEST(IntersectionFeature, PropertiesThatAreNoObjectAreRefusedLeftFirst) {
    const json good = with_properties("{}");
    const char* message = "InvalidGeometry: invalid_geometry: Feature properties must be an object";
    // The last two values have no properties member at all: a bare number and an empty object.
    // They get the same message as null and an array.
    for (const json& bad : {with_properties("null"), with_properties("[1]"), json(5), json::object()}) {
        const auto right_bad = intersection_feature(good, bad, kGeometry, {"_l", "_r"});
        ASSERT_FALSE(right_bad.ok()) << bad;
        EXPECT_EQ(right_bad.error().display(), message);
        const auto left_bad = intersection_feature(bad, good, kGeometry, {"_l", "_r"});
        ASSERT_FALSE(left_bad.ok()) << bad;
        EXPECT_EQ(left_bad.error().display(), message);
    }
}

TEST(IntersectionFeature, GeneratedNamesNeverOverwrite) {
    // The right-only group goes in before the shared one, so its member is
    // the one that is already present.
    const auto out = intersection_feature(with_properties(R"({"a": 1})"), with_properties(R"({"a": 2, "a_r": 0})"),
                                          kGeometry, {"_l", "_r"});
    // The shared "a" would become a_l 1 and a_r 2, but the right side already brought its own a_r
    // with 0.
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind(), gis::GisError::Kind::InvalidArgument);
    EXPECT_EQ(out.error().display(),
              "InvalidArgument: property_collision: generated property key \"a_r\" already exists");
    // With empty suffixes both generated names equal the shared one, so the second collides with
    // the first. The message shows the key in JSON escaping.
    const auto quoted = intersection_feature(with_properties(R"({"x\"": 1})"), with_properties(R"({"x\"": 2})"),
                                             kGeometry, {"", ""});
    ASSERT_FALSE(quoted.ok());
    EXPECT_EQ(quoted.error().display(),
              "InvalidArgument: property_collision: generated property key \"x\\\"\" already exists");
}

}  // namespace
}  // namespace qv::geo::vector_clip
