/*
 * Feeds JSON text through parse_geometry and parse_feature_geometry and compares the outcome with
 * an exact error message or an expected Geometry. Refusals are table driven, one fault text per
 * row, while accepted inputs go through the helper parsed(), which records a failure and still
 * returns a value. The expected geometries are compared with the deep equality that the last test
 * examines on its own. The JSON is read by nlohmann::json first, so what is tested starts at a
 * well-formed JSON value, not at raw text.
 */
#include "vector/geometry/geojson_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::vector::geometry {
namespace {

using nlohmann::json;

// One refused input. The text must itself be well-formed JSON: json::parse throws on a syntax
// error, and the case would then fail before parse_geometry is reached.
struct RefusalCase {
    const char* name;
    const char* text;  // a geometry object as JSON text
    const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so a
// failing row is shown by its name instead of by the bytes of its three pointers. It must stay in
// the namespace of RefusalCase to be found.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ParseRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ParseRefusal, TheFirstFaultIsTheError) {
    const auto result = parse_geometry(json::parse(GetParam().text));
    ASSERT_FALSE(result.ok());
    // The kind is InvalidGeometry for every row, also where the message starts with
    // unsupported_geometry_type, so the prefix of the message is what separates the two.
    EXPECT_EQ(result.error().kind, GeometryErrorKind::InvalidGeometry);
    EXPECT_EQ(result.error().message, GetParam().message);
}

// Rows with two faults fix the order of the checks. The object with the type a"b\c has no
// coordinates either, yet the type is reported, so the type is judged first. In the last row [0]
// is too short and "y" is not a number; the short position comes earlier in the list and wins.
// Reordering the checks in the parser changes these messages.
const RefusalCase kRefusals[] = {
    {"not an object", "5", "invalid_geometry: geometry must be an object"},
    {"an array", "[]", "invalid_geometry: geometry must be an object"},
    {"no members", "{}", "invalid_geometry: geometry requires a type string"},
    {"numeric type", R"({"type": 5})", "invalid_geometry: geometry requires a type string"},
    {"lower-case type", R"({"type": "point", "coordinates": [1, 2]})",
     R"(unsupported_geometry_type: unsupported geometry type "point")"},
    {"type text is quoted with escapes", R"({"type": "a\"b\\c"})",
     R"(unsupported_geometry_type: unsupported geometry type "a\"b\\c")"},
    {"a Feature is not a geometry", R"({"type": "Feature", "geometry": null})",
     R"(unsupported_geometry_type: unsupported geometry type "Feature")"},
    {"no coordinates", R"({"type": "LineString"})", "invalid_geometry: geometry requires coordinates"},
    {"point coordinates not an array", R"({"type": "Point", "coordinates": 1})",
     "invalid_geometry: position must be an array"},
    {"one number", R"({"type": "Point", "coordinates": [1]})",
     "invalid_geometry: position requires at least x and y"},
    {"y is a string", R"({"type": "Point", "coordinates": [1, "2"]})",
     "invalid_geometry: coordinate y must be numeric"},
    {"x is a boolean", R"({"type": "Point", "coordinates": [true, 2]})",
     "invalid_geometry: coordinate x must be numeric"},
    {"line coordinates not an array", R"({"type": "LineString", "coordinates": {}})",
     "invalid_geometry: coordinate sequence must be an array"},
    {"multipoint coordinates not an array", R"({"type": "MultiPoint", "coordinates": 3})",
     "invalid_geometry: coordinate sequence must be an array"},
    {"polygon coordinates not an array", R"({"type": "Polygon", "coordinates": "x"})",
     "invalid_geometry: Polygon coordinates must be an array"},
    {"polygon ring not an array", R"({"type": "Polygon", "coordinates": [5]})",
     "invalid_geometry: coordinate sequence must be an array"},
    {"multilinestring coordinates not an array", R"({"type": "MultiLineString", "coordinates": null})",
     "invalid_geometry: MultiLineString coordinates must be an array"},
    {"multipolygon coordinates not an array", R"({"type": "MultiPolygon", "coordinates": 1})",
     "invalid_geometry: MultiPolygon coordinates must be an array"},
    {"multipolygon polygon not an array", R"({"type": "MultiPolygon", "coordinates": [1]})",
     "invalid_geometry: MultiPolygon polygon coordinates must be arrays"},
    {"collection without geometries", R"({"type": "GeometryCollection"})",
     "invalid_geometry: GeometryCollection requires a geometries array"},
    {"a fault inside a nested member",
     R"({"type": "GeometryCollection", "geometries": [{"type": "GeometryCollection", "geometries": [{"type": "Point", "coordinates": [0, "y"]}]}]})",
     "invalid_geometry: coordinate y must be numeric"},
    {"the first fault in document order", R"({"type": "LineString", "coordinates": [[0], [0, "y"]]})",
     "invalid_geometry: position requires at least x and y"},
};

// No name generator is given, so GoogleTest numbers the rows, as in
// Cases/ParseRefusal.TheFirstFaultIsTheError/0. Inserting a row shifts the numbers after it, so a
// filter that uses a number may then select another case.
INSTANTIATE_TEST_SUITE_P(Cases, ParseRefusal, testing::ValuesIn(kRefusals));

// Parses text that has to be accepted. A refusal is recorded as a non-fatal failure with its
// message, because ASSERT_TRUE cannot be used in a function that returns a value. The caller then
// goes on with a default Geometry, so its own comparisons may fail as well.
Geometry parsed(const char* text) {
    auto result = parse_geometry(json::parse(text));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? std::move(result).value() : Geometry();
}

TEST(ParseGeometry, ExtraPositionNumbersOfAnyKindAreDropped) {
    const Geometry want = PointGeometry{{1, 2}};
    EXPECT_EQ(parsed(R"({"type": "Point", "coordinates": [1, 2, 3]})"), want);
    // The third entry is dropped without a look at its type: "m" is accepted here, although a
    // string as x or y is refused.
    EXPECT_EQ(parsed(R"({"type": "Point", "coordinates": [1, 2, "m"]})"), want);
}

TEST(ParseGeometry, TheLargestUnsignedIntegerRoundsToTheNearestDouble) {
    // The two ends of the 64-bit integer range. 18446744073709551615 is 2^64 - 1, which a double
    // cannot hold, and the nearest double is 2^64, written 1.8446744073709552e19 below.
    // -9223372036854775808 is -2^63 and is held exactly. Reading x through a signed 64-bit integer
    // would break the first expectation.
    const Geometry g = parsed(R"({"type": "Point", "coordinates": [18446744073709551615, -9223372036854775808]})");
    // Stops the test here if the geometry is not a point, since the next lines dereference the
    // pointer.
    ASSERT_NE(g.get_if<PointGeometry>(), nullptr);
    EXPECT_EQ(g.get_if<PointGeometry>()->position.x, 1.8446744073709552e19);
    EXPECT_EQ(g.get_if<PointGeometry>()->position.y, -9.223372036854775808e18);
}

TEST(ParseGeometry, EmptyCoordinatesOfEveryTypeAreEmpty) {
    // An empty outermost list gives EmptyGeometry whatever the type says, so the type name does
    // not survive. GeometryCollection is left out of this list because it reads "geometries" and
    // stays a collection when that is empty.
    for (const char* type : {"Point", "LineString", "Polygon", "MultiPoint", "MultiLineString", "MultiPolygon"}) {
        const std::string text = std::string(R"({"type": ")") + type + R"(", "coordinates": []})";
        const Geometry g = parsed(text.c_str());
        EXPECT_NE(g.get_if<EmptyGeometry>(), nullptr) << type;
    }
    // A bare JSON null is accepted as the empty geometry, unlike the number 5 or an array, which
    // are refused as not being objects.
    EXPECT_NE(parsed("null").get_if<EmptyGeometry>(), nullptr);
}

TEST(ParseGeometry, InnerEmptyListsAreKept) {
    // The outer list has one entry, a ring without positions, so the result remains a Polygon and
    // is_empty() is false.
    const Geometry ring = parsed(R"({"type": "Polygon", "coordinates": [[]]})");
    EXPECT_EQ(ring, Geometry(PolygonGeometry{{{}}}));
    EXPECT_FALSE(ring.is_empty());
    // The first polygon has no rings and the second has one ring of a single position. The parser
    // takes both as they are; closure and the number of positions in a ring are not its concern.
    const Geometry multi = parsed(R"({"type": "MultiPolygon", "coordinates": [[], [[[0, 0]]]]})");
    EXPECT_EQ(multi, Geometry(MultiPolygonGeometry{{{}, {{{0, 0}}}}}));
}

TEST(ParseGeometry, CollectionsKeepEmptyMembersAndNesting) {
    const Geometry none = parsed(R"({"type": "GeometryCollection", "geometries": []})");
    EXPECT_EQ(none.type_name(), "GeometryCollection");
    EXPECT_TRUE(none.is_empty());
    // The null member becomes an EmptyGeometry in its place instead of being skipped, so members
    // keep the positions they have in the JSON.
    const Geometry g = parsed(
        R"({"type": "GeometryCollection", "geometries": [null, {"type": "GeometryCollection", "geometries": [{"type": "LineString", "coordinates": [[0, 0], [1, 1]]}]}]})");
    const Geometry want = GeometryCollectionGeometry{
        {EmptyGeometry{}, GeometryCollectionGeometry{{LineStringGeometry{{{0, 0}, {1, 1}}}}}}};
    EXPECT_EQ(g, want);
}

TEST(ParseGeometry, UnreadMembersDoNotMatter) {
    EXPECT_EQ(parsed(R"({"type": "Point", "coordinates": [1, 2], "bbox": "junk", "crs": 5, "properties": []})"),
              Geometry(PointGeometry{{1, 2}}));
}

// A collection nested past the limit is refused with a message, not walked.
TEST(ParseGeometry, CollectionNestingIsBounded) {
    // Builds a point wrapped in the given number of collections, from the inside out. Moving g
    // into its parent and back keeps the cost of a level constant; copying would repeat the whole
    // subtree at each level.
    const auto nested = [](std::size_t levels) {
        json g = json::parse(R"({"type": "Point", "coordinates": [0, 0]})");
        for (std::size_t i = 0; i < levels; ++i) {
            json parent = {{"type", "GeometryCollection"}, {"geometries", json::array()}};
            parent["geometries"].push_back(std::move(g));
            g = std::move(parent);
        }
        return g;
    };
    // The expected message below spells out 256, so a changed limit fails here first, before the
    // less obvious mismatch of text.
    ASSERT_EQ(max_collection_nesting(), 256u);
    EXPECT_TRUE(parse_geometry(nested(max_collection_nesting())).ok());
    // With the limit at 256, the case before this loop is the deepest accepted one and 257 the
    // shallowest refused one; 10000 lies far beyond it.
    for (const std::size_t levels : {max_collection_nesting() + 1, std::size_t{10000}}) {
        const auto deep = parse_geometry(nested(levels));
        ASSERT_FALSE(deep.ok()) << levels;
        EXPECT_EQ(deep.error().message, "invalid_geometry: GeometryCollection nesting deeper than 256 levels");
    }
}

struct FeatureCase {
    const char* text;
    const char* message;
};

TEST(ParseFeatureGeometry, RefusesWhatIsNotAFeatureWithAGeometry) {
    const FeatureCase cases[] = {
        {"[]", "invalid_geometry: feature must be an object"},
        {"{}", "invalid_geometry: features array entries must be Feature objects"},
        {R"({"type": "feature", "geometry": null})", "invalid_geometry: features array entries must be Feature objects"},
        {R"({"type": "Feature"})", "invalid_geometry: Feature requires geometry"},
    };
    for (const FeatureCase& c : cases) {
        const auto result = parse_feature_geometry(json::parse(c.text));
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error().message, c.message) << c.text;
    }
    // A null geometry is accepted and becomes Empty, whereas a Feature without the member is
    // refused above. The parser has to tell a missing member from a null one.
    const auto null_geometry = parse_feature_geometry(json::parse(R"({"type": "Feature", "geometry": null})"));
    ASSERT_TRUE(null_geometry.ok());
    EXPECT_EQ(null_geometry.value().type_name(), "Empty");
}

TEST(Geometry, EqualityIsDeepAndNaNEqualsNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Equality compares doubles as IEEE numbers do, so a geometry with a NaN differs even from its
    // own copy. An expected value with a NaN in it could never match.
    EXPECT_NE(Geometry(PointGeometry{{nan, 0}}), Geometry(PointGeometry{{nan, 0}}));
    EXPECT_NE(Geometry(LineStringGeometry{{{0, 0}}}), Geometry(MultiPointGeometry{{{0, 0}}}));
    // The two polygons differ by one hole without positions, which equality still counts.
    EXPECT_NE(Geometry(PolygonGeometry{{{{0, 0}}}}), Geometry(PolygonGeometry{{{{0, 0}}, {}}}));
    const Geometry original = GeometryCollectionGeometry{{PointGeometry{{1, 2}}}};
    Geometry copy = original;
    // Writes through the copy into a nested member. If copies shared their members, the original
    // would change too and both expectations below would fail.
    std::get<GeometryCollectionGeometry>(copy.value()).members[0] = PointGeometry{{1, 3}};
    EXPECT_NE(copy, original);
    EXPECT_EQ(original, Geometry(GeometryCollectionGeometry{{PointGeometry{{1, 2}}}}));
}

}  // namespace
}  // namespace qv::vector::geometry
