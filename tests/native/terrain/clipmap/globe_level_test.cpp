#include <gtest/gtest.h>

#include "terrain/clipmap/support.hpp"

#include <cmath>
#include <limits>

#include "terrain/clipmap/level.hpp"

namespace qv::terrain::clipmap {
namespace {

using namespace test;


// Tangent frame at (R, 0, 0): planar x east (+y ECEF), planar y north (+z), up +x.
const foundation::math::DMat4 kEquatorTangent = foundation::math::DMat4::from_rows({0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1});

ClipmapLevel equator_level(double camera_altitude, float skirt_depth, std::uint32_t rings = 2,
                           foundation::math::DVec3 focus = {kEarth, 0, 0}) {
    auto frame = terrain::globe::GlobeFrame::globe({kEarth + camera_altitude, 0, 0}, kEarth);
    EXPECT_TRUE(frame.ok());
    // C = 8, R = 8, cell 10 m: centre half-extent 40, ring 0 to 120, ring 1 to 280.
    return ClipmapLevel::globe(ClipmapConfig{rings, 8, 8, skirt_depth, 0.3f}, kEquatorTangent, *frame, focus, 1000,
                               10);
}

TEST(GlobeClipmap, RingsUseExactBoundsAndTheLastDropsItsOuterSkirts) {
    ClipmapLevel level = equator_level(0, 10);
    const auto mesh = level.generate();
    ASSERT_TRUE(mesh.ok()) << mesh.error().message();
    const ClipmapMesh& m = **mesh;
    ASSERT_EQ(m.rings.size(), 2u);
    EXPECT_EQ(m.center, (RingRange{0, 81, 0, 8 * 8 * 6}));
    // Ring 0: cell 20 from 40 to 120 -> a 13 x 13 grid (12 x 12 cells, 4 x 4
    // in the hole), skirts on its 48 outer and 16 inner boundary edges.
    EXPECT_EQ(m.rings[0].vertex_count, 13u * 13u + 48u + 16u);
    EXPECT_EQ(m.rings[0].index_count, (144u - 16u) * 6u + (48u + 16u) * 6u);
    // Ring 1 (the last): cell 40 from 120 to 280 -> 15 x 15 grid (14 x 14
    // cells, 6 x 6 in the hole); only its 24 inner-boundary skirt quads stay,
    // though the outer skirt vertices are still listed.
    EXPECT_EQ(m.rings[1].vertex_count, 15u * 15u + 56u + 24u);
    EXPECT_EQ(m.rings[1].index_count, (196u - 36u) * 6u + 24u * 6u);
}

TEST(GlobeClipmap, VerticesWrapOntoTheSphereRelativeToTheCamera) {
    const double altitude = 500.0;
    ClipmapLevel level = equator_level(altitude, 10);
    const auto mesh = level.generate();
    ASSERT_TRUE(mesh.ok()) << mesh.error().message();
    const ClipmapMesh& m = **mesh;

    // The centre vertex (planar 0, 0) is the focus itself: 500 m below the camera.
    const ClipmapVertex& centre = m.vertices[40];
    EXPECT_EQ(centre.position, (std::array<float, 3>{0, 0, -500}));
    EXPECT_EQ(centre.normal_oct, (std::array<float, 2>{0, 0}));
    EXPECT_FLOAT_EQ(centre.uv[0], 0.5f);
    EXPECT_FLOAT_EQ(centre.uv[1], 0.5f);

    // Centre block row 4 (planar y = 0), column 8: planar x = 40 m east. On
    // the sphere it lies 40 m of arc east, dropping by R (1 - cos(40/R)).
    const ClipmapVertex& east = m.vertices[4 * 9 + 8];
    const double theta = 40.0 / kEarth;
    EXPECT_NEAR(east.position[0], kEarth * std::sin(theta), 1e-3);
    EXPECT_NEAR(east.position[1], 0.0, 1e-6);
    EXPECT_NEAR(east.position[2], kEarth * std::cos(theta) - (kEarth + altitude), 1e-3);
    // Its longitude is theta east of 0: u = 0.5 + theta / 2 pi.
    EXPECT_NEAR(east.uv[0], 0.5 + theta / (2.0 * M_PI), 1e-7);

    for (const RingRange* range : {&m.center, &m.rings[0], &m.rings[1]}) {
        const float ring_marker = range == &m.center ? -1.0f : range == &m.rings[0] ? -1.0f : -2.0f;
        for (std::uint32_t k = range->first_vertex; k < range->first_vertex + range->vertex_count; ++k) {
            const ClipmapVertex& v = m.vertices[k];
            EXPECT_EQ(v.morph_data[1], ring_marker) << "vertex " << k;
            // Every point lies on the sphere of the focus: its distance from
            // the globe centre (the camera is at R + 500 on +x) is R.
            const double x = v.position[0], y = v.position[1], z = v.position[2] + kEarth + altitude;
            EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), kEarth, 0.05) << "vertex " << k;
        }
    }
}

TEST(GlobeClipmap, SkirtDepthCoversCameraAltitudeAndNeverFallsBelowTheSetting) {
    struct Case {
        double altitude;
        float skirt;
        float min_depth, max_depth;
    };
    // With the camera on the surface the curvature drop over 280 m is
    // millimetres, so the configured depth rules; 500 m up, the altitude
    // does. A negative configured depth floors at 0.
    const Case cases[] = {{0, 10, 10, 10}, {500, 10, 499.5f, 500.6f}, {0, -5, 0, 0.6f}};
    for (const Case& c : cases) {
        ClipmapLevel level = equator_level(c.altitude, c.skirt);
        const auto mesh = level.generate();
        ASSERT_TRUE(mesh.ok()) << mesh.error().message();
        std::size_t skirts = 0;
        for (const ClipmapVertex& v : (*mesh)->vertices) {
            // A depth of 0 is stored as -0: still negative in sign.
            if (!std::signbit(v.morph_data[0])) continue;
            ++skirts;
            EXPECT_GE(-v.morph_data[0], c.min_depth);
            EXPECT_LE(-v.morph_data[0], c.max_depth);
        }
        EXPECT_GT(skirts, 0u);
    }
}

TEST(GlobeClipmap, NonFiniteSkirtDepthFloorsAtZeroWhenRebasing) {
    // Generation refuses a NaN depth; rebasing alone floors it at 0.
    ClipmapLevel level = equator_level(0, std::numeric_limits<float>::quiet_NaN());
    std::vector<ClipmapVertex> vertices(1);
    vertices[0].morph_data = {-1.0f, 0.0f};
    ASSERT_TRUE(level.rebase_globe_vertices(vertices).ok());
    EXPECT_LE(-vertices[0].morph_data[0], 0.6f);
    EXPECT_GE(-vertices[0].morph_data[0], 0.0f);
    EXPECT_EQ(vertices[0].morph_data[1], -1.0f);
}

TEST(GlobeClipmap, RebaseFailures) {
    ClipmapLevel zero_focus = equator_level(0, 10, 1, {0, 0, 0});
    const auto generated = zero_focus.generate();
    ASSERT_FALSE(generated.ok());
    EXPECT_EQ(generated.error().message(), "globe clipmap vertex could not be projected into ECEF");
    EXPECT_EQ(zero_focus.mesh(), nullptr);

    ClipmapLevel level = equator_level(0, 10);
    std::vector<ClipmapVertex> vertices(1);
    vertices[0].position = {std::numeric_limits<float>::infinity(), 0, 0};
    const auto rebased = level.rebase_globe_vertices(vertices);
    ASSERT_FALSE(rebased.ok());
    EXPECT_EQ(rebased.error().message(), "globe clipmap vertex could not be projected into ECEF");

    // An anchor on the far side of the globe from a focus of 1e39 m: the
    // camera-relative position no longer fits f32.
    ClipmapLevel far = equator_level(0, 10, 1, {1e39, 0, 0});
    std::vector<ClipmapVertex> one(1);
    const auto overflowed = far.rebase_globe_vertices(one);
    ASSERT_FALSE(overflowed.ok());
    EXPECT_EQ(overflowed.error().message(), "globe clipmap vertex rebase failed: ECEF position magnitude is out of range");
}

TEST(GlobeClipmap, PlanarLevelsAreNotRebased) {
    ClipmapLevel level = ClipmapLevel::planar(ClipmapConfig{1, 8, 8, 10, 0.3f}, 0, 0, 100, 1);
    std::vector<ClipmapVertex> vertices(1);
    vertices[0].position = {3, 4, 0};
    ASSERT_TRUE(level.rebase_globe_vertices(vertices).ok());
    EXPECT_EQ(vertices[0].position, (std::array<float, 3>{3, 4, 0}));
}

}  // namespace
}  // namespace qv::terrain::clipmap
