#include "geo/vector_geometry/buffer_topology.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace buffer_topology_cases {

namespace geometry = vector::geometry;
using geometry::Coord;
using geometry::Geometry;

geometry::Ring box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

double ring_area(const geometry::Ring& ring) {
    double s = 0.0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) s += ring[k].x * ring[k + 1].y - ring[k + 1].x * ring[k].y;
    return std::fabs(s) / 2.0;
}

// The regular polygon of 4q sides in the circle of radius r.
double regular_polygon_area(double r, int q) { return 2.0 * q * r * r * std::sin(M_PI / (2.0 * q)); }

TEST(BufferTopology, ASquareWithAHoleKeepsItsHoleShrunkByTheDistance) {
    const Geometry framed = geometry::PolygonGeometry{{box(0, 0, 10, 10), box(4, 4, 6, 6)}};
    const auto grown = buffer_topology(framed, 4, 0.5);
    ASSERT_TRUE(grown.ok()) << grown.error().display();
    const auto* polygon = grown.value().get_if<geometry::PolygonGeometry>();
    ASSERT_NE(polygon, nullptr);
    ASSERT_EQ(polygon->rings.size(), 2u);
    EXPECT_NEAR(ring_area(polygon->rings[0]), 100.0 + 4 * 10 * 0.5 + regular_polygon_area(0.5, 4), 1e-9);
    // The hole's convex corners are inside corners of the result: it shrinks
    // to the square of side 1, no arcs.
    EXPECT_NEAR(ring_area(polygon->rings[1]), 1.0, 1e-12);
}

TEST(BufferTopology, NothingLeftIsAnEmptyMultiPolygon) {
    const auto gone = buffer_topology(geometry::PolygonGeometry{{box(0, 0, 1, 1)}}, 8, -1.0);
    ASSERT_TRUE(gone.ok()) << gone.error().display();
    const auto* polygons = gone.value().get_if<geometry::MultiPolygonGeometry>();
    ASSERT_NE(polygons, nullptr);
    EXPECT_TRUE(polygons->polygons.empty());
}

TEST(BufferTopology, TwoApartComeBackAsAMultiPolygonInTheLibrarysOrder) {
    const Geometry points = geometry::MultiPointGeometry{{{10, 0}, {0, 0}}};
    const auto grown = buffer_topology(points, 2, 1.0);
    ASSERT_TRUE(grown.ok()) << grown.error().display();
    const auto* polygons = grown.value().get_if<geometry::MultiPolygonGeometry>();
    ASSERT_NE(polygons, nullptr);
    ASSERT_EQ(polygons->polygons.size(), 2u);
    for (const auto& rings : polygons->polygons) {
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_EQ(rings[0].size(), 9u);
        EXPECT_NEAR(ring_area(rings[0]), regular_polygon_area(1.0, 2), 1e-12);
    }
}

TEST(BufferTopology, EmptyPartsAreRefusedBeforeTheLibrarySeesThem) {
    const struct {
        Geometry geometry;
        const char* message;
    } cases[] = {
        {geometry::EmptyGeometry{}, "InvalidGeometry: empty_geometry: geometry is empty"},
        {geometry::GeometryCollectionGeometry{{geometry::PointGeometry{{0, 0}}, geometry::EmptyGeometry{}}},
         "InvalidGeometry: empty_geometry: geometry is empty"},
        {geometry::PolygonGeometry{}, "InvalidGeometry: empty_geometry: Polygon is empty"},
        {geometry::MultiPolygonGeometry{{{box(0, 0, 1, 1)}, {}}}, "InvalidGeometry: empty_geometry: Polygon is empty"},
    };
    for (const auto& c : cases) {
        const auto result = buffer_topology(c.geometry, 8, 1.0);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().display(), c.message);
    }
}

TEST(BufferTopology, WhatTheLibraryRefusesIsAnInvalidGeometryError) {
    // An open ring is no ring to the library.
    const Geometry broken = geometry::PolygonGeometry{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}};
    const auto result = buffer_topology(broken, 8, 1.0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), gis::GisError::Kind::InvalidGeometry);
    EXPECT_EQ(result.error().display().rfind("InvalidGeometry: invalid_geometry: buffer_geometry: ", 0), 0u)
        << result.error().display();
}

}  // namespace buffer_topology_cases
}  // namespace qv::geo::vector_geometry
