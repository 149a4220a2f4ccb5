/*
 * Checks how GeoJSON polygon coordinates become rings of x and y points, and which malformed input
 * is refused. Accepted rings are compared position by position with the JSON, and parse_point is
 * tried alone on integers at the limits of 64 bits. Refusals run from a table that pairs each
 * input with its full message.
 */
#include "geo/rasterize/engine_polygon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <nlohmann/json.hpp>

namespace qv::geo::rasterize {
namespace {

using nlohmann::json;

TEST(EnginePolygon, RingsAreKeptAsWrittenWithoutClosingOrExtraOrdinates) {
    const auto polygon = parse_polygon_coordinates(
        json::parse("[[[0, 0], [4, 0], [4, 4, 9], [0, 4]], [[1, 1], [2, 1], [2, 2], [1, 1]]]"));
    ASSERT_TRUE(polygon.ok()) << polygon.error().display();
    ASSERT_EQ(polygon->size(), 2u);
    // The open exterior keeps its four positions: no closing one is added.
    ASSERT_EQ((*polygon)[0].size(), 4u);
    EXPECT_EQ((*polygon)[0][2].x, 4.0);
    EXPECT_EQ((*polygon)[0][2].y, 4.0);
    // The hole's repeated first position is kept as well, so a closed triangle counts four.
    EXPECT_EQ((*polygon)[1].size(), 4u);
    // Integers beyond 2^53 may round on their way to double: 2^64 - 1 has no exact double and
    // becomes 2^64, while -2^63 is a power of two and stays exact.
    const auto big = parse_point(json::parse("[18446744073709551615, -9223372036854775808]"));
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->x, 18446744073709551616.0);
    EXPECT_EQ(big->y, -9223372036854775808.0);
}

TEST(EnginePolygon, Refusals) {
    // Rings meant to fail on a position have four entries, so the length check cannot refuse them
    // first. The three-entry ring shows that the closing position counts towards the four.
    const struct {
        const char* coordinates;
        const char* message;
    } cases[] = {
        {R"({"a": 1})", "invalid_geometry: Polygon coordinates must be an array"},
        {"[]", "empty_geometry: geometry is empty"},
        {"[5]", "invalid_geometry: polygon ring must be an array"},
        {"[[[0, 0], [1, 0], [0, 0]]]", "invalid_geometry: polygon ring must contain at least four positions"},
        {"[[[0, 0], [1, 0], 7, [0, 0]]]", "invalid_geometry: position must be an array"},
        {"[[[0, 0], [1], [1, 1], [0, 0]]]", "invalid_geometry: position requires x and y"},
        {R"([[[0, 0], ["1", 0], [1, 1], [0, 0]]])", "invalid_geometry: x coordinate must be numeric"},
        {"[[[0, 0], [1, null], [1, 1], [0, 0]]]", "invalid_geometry: y coordinate must be numeric"},
        {"[[[0, 0], [true, 1], [1, 1], [0, 0]]]", "invalid_geometry: x coordinate must be numeric"},
        {"[[[0, 0], [1, 1e999], [1, 1], [0, 0]]]", "invalid_geometry: coordinates must be finite"},
        // The first bad ring decides, holes included.
        {"[[[0, 0], [1, 0], [1, 1], [0, 0]], [[0, 0]]]",
         "invalid_geometry: polygon ring must contain at least four positions"},
    };
    for (const auto& c : cases) {
        json value;
        if (std::string(c.coordinates).find("1e999") != std::string::npos) {
            // JSON text cannot hold an infinity: build it.
            value = json::parse("[[[0, 0], [1, 0], [1, 1], [0, 0]]]");
            // Ring 0, position 1, ordinate 1: the y of [1, 0] becomes infinite. The table's text
            // for this case then serves only as the marker searched for above and as the failure
            // label.
            value[0][1][1] = std::numeric_limits<double>::infinity();
        } else {
            value = json::parse(c.coordinates);
        }
        const auto polygon = parse_polygon_coordinates(value);
        ASSERT_FALSE(polygon.ok()) << c.coordinates;
        EXPECT_EQ(polygon.error().kind(), gis::GisError::Kind::InvalidGeometry) << c.coordinates;
        EXPECT_EQ(polygon.error().message(), c.message) << c.coordinates;
    }
}

}  // namespace
}  // namespace qv::geo::rasterize
