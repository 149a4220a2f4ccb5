#include "geo/vector_geometry/simplify_topology.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace simplify_topology_cases {

namespace geometry = vector::geometry;
using geometry::Coord;

bool same_positions(const std::vector<Coord>& a, const std::vector<Coord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    }
    return true;
}

// The removal exactly as described, rescanning every vertex after each
// removal: the reference the ordered search must agree with. Coordinates
// are small integers, so the plain determinant is exact and equals the
// orientation test's value.
geometry::Ring rescanning_reference(std::vector<Coord> vertices, double tolerance) {
    vertices.pop_back();
    const double limit = tolerance * tolerance;
    for (;;) {
        const std::size_t n = vertices.size();
        if (n < 4) break;
        double smallest = INFINITY;
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Coord& a = vertices[(i + n - 1) % n];
            const Coord& b = vertices[i];
            const Coord& c = vertices[(i + 1) % n];
            const double value = std::fabs((a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x));
            if (value < smallest) {
                smallest = value;
                at = i;
            }
        }
        if (smallest > limit) break;
        vertices.erase(vertices.begin() + static_cast<std::ptrdiff_t>(at));
    }
    vertices.push_back(vertices.front());
    return vertices;
}

TEST(SimplifyRing, AgreesWithRescanningEveryVertexOnRingsFullOfTies) {
    // Vertices on a coarse grid around a circle: many triangles of equal
    // area, so the lowest-numbered choice decides again and again.
    std::mt19937 random(149);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 5 + static_cast<int>(random() % 60);
        std::vector<Coord> ring;
        for (int k = 0; k < n; ++k) {
            const double angle = 2.0 * M_PI * k / n;
            const double radius = 8.0 + static_cast<double>(random() % 5);
            ring.push_back({std::round(radius * std::cos(angle)), std::round(radius * std::sin(angle))});
        }
        ring.push_back(ring.front());
        for (double tolerance : {0.5, 1.0, 2.0, 3.0, 5.0, 100.0}) {
            EXPECT_TRUE(same_positions(simplify_ring(ring, tolerance), rescanning_reference(ring, tolerance)))
                << "trial " << trial << ", tolerance " << tolerance;
        }
    }
}

TEST(SimplifyRing, KeepsRingsTooSmallOrUntouchedByATolerance) {
    const std::vector<Coord> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const std::vector<Coord> triangle = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
    EXPECT_TRUE(same_positions(simplify_ring(square, 0.0), square));
    EXPECT_TRUE(same_positions(simplify_ring(triangle, 1e300), triangle));
    // Never below three distinct vertices, however large the tolerance.
    EXPECT_TRUE(same_positions(simplify_ring(square, INFINITY), {{1, 0}, {1, 1}, {0, 1}, {1, 0}}));
}

TEST(SimplifyLine, AMillionPositionsOfAZigzagBelowTheToleranceCollapse) {
    // One span covers the whole line: every position is tested once.
    std::vector<Coord> zigzag;
    for (int i = 0; i < 1'000'000; ++i) zigzag.push_back({static_cast<double>(i), (i % 2) * 0.25});
    const auto kept = simplify_line(zigzag, 0.5);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.back().x, 999'999.0);
}

TEST(SimplifyLine, ASpiralKeepsEveryTurnWithoutRecursing) {
    // Every position is kept, so every span is split down to single
    // steps; the waiting spans pile up on the stack, not in nested calls.
    std::vector<Coord> spiral;
    for (int i = 0; i < 20'000; ++i) {
        const double angle = 0.3 * i;
        spiral.push_back({(1.0 + i) * std::cos(angle), (1.0 + i) * std::sin(angle)});
    }
    const auto kept = simplify_line(spiral, 0.01);
    EXPECT_EQ(kept.size(), spiral.size());
}

TEST(SimplifyTopology, RefusesWhatIsNeitherALineNorAPolygon) {
    const geometry::Geometry points[] = {geometry::PointGeometry{{1, 2}},
                                         geometry::MultiPointGeometry{{{0, 0}, {1, 1}}},
                                         geometry::GeometryCollectionGeometry{}};
    const char* names[] = {"Point", "MultiPoint", "GeometryCollection"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto result = simplify_topology(points[i], 1.0);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), gis::GisError::Kind::InvalidGeometry);
        EXPECT_EQ(result.error().display(),
                  std::string("InvalidGeometry: unsupported_geometry_type: simplify_geometry supports LineString, "
                              "MultiLineString, Polygon, and MultiPolygon, got ") +
                      names[i]);
    }
}

}  // namespace simplify_topology_cases
}  // namespace qv::geo::vector_geometry
