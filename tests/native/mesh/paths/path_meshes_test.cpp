// Path meshes on the record itself: the side rule's fallbacks, join codes
// past their count, coincident points, and the tube's frames along a bend.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/paths/path_frame.hpp"
#include "mesh/paths/ribbon.hpp"
#include "mesh/paths/tube.hpp"

namespace qv::mesh::paths {
namespace {

void expect_vec(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-6f);
    EXPECT_NEAR(got.y, want.y, 1e-6f);
    EXPECT_NEAR(got.z, want.z, 1e-6f);
}

TEST(PathFrame, TheSideFallsBackAlongTheAxes) {
    struct Case {
        Vec3 t, normal, binormal;
    };
    // The binormal is t x normal, with both at unit length. For t = (0, 0, -2), Y x t is (-2, 0,
    // 0), so the normal is (-1, 0, 0) and the binormal (0, 1, 0).
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    // Z x t
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    // along z: Y x t
        {{0, 0, -2}, {-1, 0, 0}, {0, 1, 0}},  // any length
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},    // no direction, no side
    };
    for (const Case& c : cases) {
        const auto [n, b] = safe_normal_from_tangent(c.t);
        expect_vec(n, c.normal);
        expect_vec(b, c.binormal);
    }
}

TEST(Ribbon, JoinCodesCoverOnlyTheFirstPoints) {
    const std::vector<PathPoint> path = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const std::vector<std::uint8_t> codes = {kJoinCodeBevel};  // the corner is past the codes
    RibbonStyle style;
    style.join_codes = codes;
    const mesh::TriangleMesh m = generate_ribbon(path, style);
    ASSERT_EQ(m.positions.size(), 6u);
    // Three points give six vertices, two per point, so 2 and 3 are the two sides at the corner.
    const float dx = m.positions[3][0] - m.positions[2][0], dy = m.positions[3][1] - m.positions[2][1];
    EXPECT_NEAR(std::hypot(dx, dy) / 2, 1.0f, 1e-5f);  // the default miter: twice the half width
}

TEST(Ribbon, CoincidentPointsGiveFiniteVertices) {
    // The first two segments have no length, so dividing by it for a direction would give NaN.
    const std::vector<PathPoint> path = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    const mesh::TriangleMesh m = generate_ribbon(path, RibbonStyle{});
    ASSERT_EQ(m.positions.size(), 8u);
    for (const auto& p : m.positions)
        for (const float c : p) EXPECT_TRUE(std::isfinite(c));
    // Coincident points are kept: three segments, two of them without length, give two triangles
    // each, 3 * 6 indices.
    EXPECT_EQ(m.indices.size(), 18u);
}

TEST(Tube, FramesStayPerpendicularThroughABend) {
    std::vector<PathPoint> path;
    // A helix of 17 points, 0.1 radians apart, so the direction turns in all three dimensions.
    for (int i = 0; i <= 16; ++i) {
        const float a = static_cast<float>(i) * 0.1f;
        path.push_back({std::cos(a), std::sin(a), 0.2f * a});
    }
    TubeStyle style;
    style.radial_segments = 5;
    style.radius_start = style.radius_end = 0.1f;
    const Result<mesh::TriangleMesh> tube = generate_tube(path, style);
    ASSERT_TRUE(tube.ok());
    // One ring of 5 vertices per point, with none added for a seam or caps; the index i * 5 + l
    // below relies on it.
    ASSERT_EQ(tube->positions.size(), path.size() * 5);
    // The last point has no segment leaving it, so it is not checked. Elsewhere the ring must be
    // perpendicular to the leaving segment, not to an average of both neighbours.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const Vec3 p{path[i][0], path[i][1], path[i][2]};
        const Vec3 t = unit_or_zero(Vec3{path[i + 1][0], path[i + 1][1], path[i + 1][2]} - p);
        for (std::size_t l = 0; l < 5; ++l) {
            const auto& q = tube->positions[i * 5 + l];
            const Vec3 r = Vec3{q[0], q[1], q[2]} - p;
            EXPECT_NEAR(foundation::math::length(r), 0.1f, 1e-5f);
            EXPECT_NEAR(foundation::math::dot(r, t), 0.0f, 1e-5f);
        }
    }
}

TEST(Tube, CoincidentPointsGiveFiniteVertices) {
    // After the segment without length comes one along z, where Z x t is zero too.
    const std::vector<PathPoint> path = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    TubeStyle style;
    style.radial_segments = 4;
    const Result<mesh::TriangleMesh> tube = generate_tube(path, style);
    ASSERT_TRUE(tube.ok());
    for (const auto& p : tube->positions)
        for (const float c : p) EXPECT_TRUE(std::isfinite(c));
}

}  // namespace
}  // namespace qv::mesh::paths
