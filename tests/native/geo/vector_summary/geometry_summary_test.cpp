/*
 * Checks how vector data is summarised: a geometry is named by its type, a feature list gets one
 * shared name or "Mixed", and coordinates of any nesting are reduced to an extent. The extent is
 * gathered into an optional that stays empty until a usable position turns up, which is how "no
 * bounds" is told apart from a box at the origin.
 */
#include "geo/vector_summary/coordinate_bounds.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace qv::geo::vector_summary {
namespace {

using nlohmann::json;

// "Empty" means a known type whose member array is missing, empty or not an array; "Unknown" means
// the type itself is not recognised, and the match is case-sensitive. Only the outer array counts:
// [[]] and a collection holding 7 both pass as non-empty.
TEST(GeometryTypeFromValue, NamesWhatTheValueHolds) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"type": "Point", "coordinates": [1, 2]})", "Point"},
        {R"({"type": "MultiPolygon", "coordinates": [[]]})", "MultiPolygon"},
        {R"({"type": "Polygon", "coordinates": []})", "Empty"},
        {R"({"type": "Point"})", "Empty"},
        {R"({"type": "LineString", "coordinates": {}})", "Empty"},
        {R"({"type": "GeometryCollection", "geometries": []})", "Empty"},
        {R"({"type": "GeometryCollection", "geometries": [7]})", "GeometryCollection"},
        {R"({"type": "point", "coordinates": [1, 2]})", "Unknown"},
        {R"({"type": "Feature"})", "Unknown"},
        {R"({"coordinates": [1, 2]})", "Unknown"},
        {"[1, 2]", "Unknown"},
        {"null", "Empty"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(geometry_type_from_value(json::parse(value)), expected) << value;
}

// "Empty" takes part like any other name: a point beside a null geometry is "Mixed", while a null
// geometry, a bare 3 and an object without geometry agree on "Empty".
TEST(GeometryTypeForFeatures, OneSharedNameOrMixed) {
    const json point = json::parse(R"({"geometry": {"type": "Point", "coordinates": [1, 2]}})");
    const json line = json::parse(R"({"geometry": {"type": "LineString", "coordinates": [[1, 2], [3, 4]]}})");
    const json null_geometry = json::parse(R"({"geometry": null})");
    const std::pair<std::vector<json>, const char*> cases[] = {
        {{}, "Empty"},
        {{point, point}, "Point"},
        {{point, point, line}, "Mixed"},
        {{point, null_geometry}, "Mixed"},
        {{null_geometry, json(3), json::object()}, "Empty"},
    };
    for (const auto& [features, expected] : cases) EXPECT_EQ(geometry_type_for_features(features), expected);
}

// An array that starts with two numbers is a position, and further elements such as the 99 are
// ignored. Numeric strings and object members do not count. The row of huge integers covers both
// ends of the 64-bit range, which must convert to double without wrapping.
TEST(CollectCoordinateBounds, PositionsWidenTheExtentAndOthersAreSkipped) {
    const std::pair<const char*, std::optional<gis::Bounds>> cases[] = {
        {"[[0, 0], [10, 5, 99]]", gis::Bounds{0, 0, 10, 5}},
        {"[[[0, 0], [2, 1]], [[-1, 4], [0, 0]]]", gis::Bounds{-1, 0, 2, 4}},
        {"[1, 2, [50, 60]]", gis::Bounds{1, 2, 1, 2}},  // a position's elements are never searched
        {R"([[1], ["1", "2"], {"x": [3, 4]}])", std::nullopt},
        {"[[18446744073709551615, -9223372036854775808]]",
         gis::Bounds{18446744073709551615.0, -9223372036854775808.0, 18446744073709551615.0, -9223372036854775808.0}},
        {"7", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        std::optional<gis::Bounds> bounds;
        collect_coordinate_bounds(json::parse(value), bounds);
        EXPECT_EQ(bounds, expected) << value;
    }
}

TEST(CollectCoordinateBounds, NonFinitePositionsAreSkippedAndTheWalkNeedsNoCallDepth) {
    // Built in code because JSON text cannot express NaN or infinity. One bad component discards
    // the whole position: neither the 1 nor the 2 reaches the extent.
    json positions = json::array({json::array({NAN, 1.0}), json::array({2.0, INFINITY}), json::array({3.0, 4.0})});
    std::optional<gis::Bounds> bounds;
    collect_coordinate_bounds(positions, bounds);
    EXPECT_EQ(bounds, (gis::Bounds{3, 4, 3, 4}));

    json deep = json::array({1.0, 2.0});
    // Wraps [1, 2] in 100000 arrays, a depth at which a walk making one call per level could
    // exhaust the stack.
    for (int level = 0; level < 100000; ++level) deep = json::array({std::move(deep)});
    std::optional<gis::Bounds> deep_bounds;
    collect_coordinate_bounds(deep, deep_bounds);
    EXPECT_EQ(deep_bounds, (gis::Bounds{1, 2, 1, 2}));
    // Destroying a value this deep recurses inside the JSON library: taken
    // apart level by level instead.
    while (deep.is_array() && !deep.empty() && deep[0].is_array()) {
        // Moving the child out leaves null in its place, so the assignment frees a single level.
        json inner = std::move(deep[0]);
        deep = std::move(inner);
    }
}

// Comparisons with NaN are false, so a plain minimum or maximum would depend on argument order.
// Both orders are tried: x keeps 0 and 1 from the held box, y widens to -1 and 2.
TEST(UnionBounds, ANanComponentNeverReplacesANumber) {
    const gis::Bounds held{0, 0, 1, 1};
    const gis::Bounds nan{NAN, -1, NAN, 2};
    EXPECT_EQ(union_bounds(held, nan), (gis::Bounds{0, -1, 1, 2}));
    const gis::Bounds from_nan = union_bounds(nan, held);
    EXPECT_EQ(from_nan, (gis::Bounds{0, -1, 1, 2}));
}

}  // namespace
}  // namespace qv::geo::vector_summary
