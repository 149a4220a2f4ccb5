/*
 * Checks the last steps before a geometry leaves the library: serialization to JSON, the split at
 * the antimeridian and the type name shared by a list. Serialization is compared as dumped text,
 * so number format and key order count as well as the values. The other two functions are compared
 * as geometries or names, with the square() fixture supplying closed rings.
 */
#include "vector/geometry/geometry_output.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "geometry_fixtures.hpp"

namespace qv::vector::geometry {
// Named: the tests of this folder share one translation unit.
namespace geometry_output_cases {

using testing_rings::square;

// The ring lists are expected back position by position: nothing is closed, reordered or removed,
// and a hole without positions stays as []. An EmptyGeometry gives null, while a MultiPolygon
// without polygons keeps its type and gets an empty list.
TEST(GeometryValue, CoordinatesAsStoredAsFloatsInKeyOrder) {
    const struct {
        const char* name;
        Geometry geometry;
        const char* json;
    } cases[] = {
        {"empty", EmptyGeometry{}, "null"},
        {"open triangle kept as given", PolygonGeometry{{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}},
         R"({"coordinates":[[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,0.0]]],"type":"Polygon"})"},
        {"multipolygon without polygons", MultiPolygonGeometry{}, R"({"coordinates":[],"type":"MultiPolygon"})"},
        {"holes after the exterior, repeats kept",
         PolygonGeometry{{square(0, 0, 4, 4), {{1, 1}, {1, 1}, {1, 2}, {2, 2}, {1, 1}}, {}}},
         R"({"coordinates":[[[0.0,0.0],[4.0,0.0],[4.0,4.0],[0.0,4.0],[0.0,0.0]],)"
         R"([[1.0,1.0],[1.0,1.0],[1.0,2.0],[2.0,2.0],[1.0,1.0]],[]],"type":"Polygon"})"},
        {"line", LineStringGeometry{{{0.5, -1}, {2, 3}}},
         R"({"coordinates":[[0.5,-1.0],[2.0,3.0]],"type":"LineString"})"},
        {"lines", MultiLineStringGeometry{{{{0, 0}, {1, 0}}, {}}},
         R"({"coordinates":[[[0.0,0.0],[1.0,0.0]],[]],"type":"MultiLineString"})"},
        {"polygons", MultiPolygonGeometry{{{{{0, 0}, {1, 0}, {0, 1}, {0, 0}}}, {}}},
         R"({"coordinates":[[[[0.0,0.0],[1.0,0.0],[0.0,1.0],[0.0,0.0]]],[]],"type":"MultiPolygon"})"},
    };
    for (const auto& c : cases) {
        const auto value = geometry_value(c.geometry);
        // The streamed text is evaluated only if the assertion fails, so error() is not asked of a
        // good result.
        ASSERT_TRUE(value.ok()) << c.name << ": " << value.error().message;
        EXPECT_EQ(value.value().dump(), c.json) << c.name;
    }
}

TEST(GeometryValue, RefusesPointsCollectionsAndNonFiniteNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const char* not_finite = "invalid_geometry: numeric result is not finite";
    // The non-finite numbers sit in a second position, a hole, a second line and a second polygon,
    // so a check that looks only at the first element would let them through. NaN and both
    // infinities share one message.
    const struct {
        Geometry geometry;
        const char* message;
    } cases[] = {
        {PointGeometry{{0, 0}}, "unsupported_geometry_type: cannot serialize Point as polygonal output"},
        {MultiPointGeometry{{{0, 0}}}, "unsupported_geometry_type: cannot serialize MultiPoint as polygonal output"},
        {GeometryCollectionGeometry{{}},
         "unsupported_geometry_type: cannot serialize GeometryCollection as polygonal output"},
        {LineStringGeometry{{{0, 0}, {nan, 1}}}, not_finite},
        {PolygonGeometry{{square(0, 0, 4, 4), {{1, 1}, {1, inf}, {2, 2}, {1, 1}}}}, not_finite},
        {MultiLineStringGeometry{{{{0, 0}, {1, 0}}, {{-inf, 0}, {1, 0}}}}, not_finite},
        {MultiPolygonGeometry{{{square(0, 0, 1, 1)}, {{{0, nan}, {1, 0}, {0, 1}, {0, nan}}}}}, not_finite},
    };
    for (const auto& c : cases) {
        const auto value = geometry_value(c.geometry);
        ASSERT_FALSE(value.ok()) << c.message;
        EXPECT_EQ(value.error().message, c.message);
        // An unsupported type carries the same kind as a non-finite number; the message alone
        // tells them apart.
        EXPECT_EQ(value.error().kind, GeometryErrorKind::InvalidGeometry);
    }
}

TEST(CanonicalOutput, SplitOnlyInAGeographicCrs) {
    // From 170 to -170 the short way crosses the antimeridian and is 20 degrees long. The crossing
    // at 180 is halfway, so y there is 5: the first part ends at (180, 5) and the second starts at
    // (-180, 5). Without the geographic flag, the same line is left as it is.
    const Geometry across = LineStringGeometry{{{170, 0}, {-170, 10}}};
    EXPECT_EQ(canonical_output(across, false), across);
    const Geometry split = canonical_output(across, true);
    EXPECT_EQ(split, Geometry(MultiLineStringGeometry{{{{170, 0}, {180, 5}}, {{-180, 5}, {-170, 10}}}}));
    // This square lies wholly past 180, so it is shifted by 360 and not cut: 190 becomes -170 and
    // 191 becomes -169. The result stays a Polygon.
    const Geometry outside = PolygonGeometry{{square(190, 0, 191, 1)}};
    EXPECT_EQ(canonical_output(outside, false), outside);
    EXPECT_EQ(canonical_output(outside, true), Geometry(PolygonGeometry{{square(-170, 0, -169, 1)}}));
}

TEST(CommonGeometryType, SharedNameEmptyOrMixed) {
    const Geometry line = LineStringGeometry{{{0, 0}, {1, 0}}};
    const Geometry lines = MultiLineStringGeometry{{{{0, 0}, {1, 0}}}};
    const Geometry polygon = PolygonGeometry{{square(0, 0, 1, 1)}};
    // Empty counts as a type of its own, so a polygon next to an EmptyGeometry is Mixed, while
    // nothing but empties, or no geometry at all, is Empty. A LineString and a MultiLineString are
    // different types here and give Mixed.
    const struct {
        std::vector<Geometry> geometries;
        const char* type;
    } cases[] = {
        {{}, "Empty"},
        {{line, line}, "LineString"},
        {{line, lines}, "Mixed"},
        {{polygon}, "Polygon"},
        {{polygon, EmptyGeometry{}}, "Mixed"},
        {{EmptyGeometry{}, EmptyGeometry{}}, "Empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(common_geometry_type(c.geometries), c.type);
}

}  // namespace geometry_output_cases
}  // namespace qv::vector::geometry
