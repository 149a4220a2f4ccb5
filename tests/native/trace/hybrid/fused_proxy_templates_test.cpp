/*
 * Checks the proxy meshes, two icospheres and a double-sided disc, for shape, winding and scale,
 * and the functions that turn a lidar point's or splat's opacity into a radius. A template keeps
 * its scale apart from its vertices, so the icosphere's vertices are tested at length one and the
 * scale as a separate factor on lengths. The radius functions return an empty optional when the
 * centre doesn't rise above the one-half level.
 */
#include "trace/hybrid/fused_proxy_templates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace qv::trace::hybrid {
namespace {

// Without subdivision the mesh is an icosahedron. Subdividing splits each face in four and adds a
// vertex per edge: 4 x 20 = 80 faces and 12 + 30 = 42 vertices.
struct TemplateCase {
    bool subdivide;
    std::size_t vertices, faces;
    float scale;
};

class ProxyIcosphere : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(ProxyIcosphere, IsAClosedUnitMeshWindingOutwardWithItsScale) {
    const TemplateCase& c = GetParam();
    const render_fused::ProxyTemplate t = render_fused::icosphere(c.subdivide);
    ASSERT_EQ(t.vertices.size(), c.vertices);
    ASSERT_EQ(t.faces.size(), c.faces);
    EXPECT_NEAR(t.scale, c.scale, 1e-6f);
    for (const auto& v : t.vertices) EXPECT_NEAR(std::hypot(v[0], v[1], v[2]), 1.0f, 1e-6f);
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    for (const auto& f : t.faces) {
        const auto& a = t.vertices[f[0]];
        const auto& b = t.vertices[f[1]];
        const auto& cc = t.vertices[f[2]];
        const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double e2[3] = {cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        // Dots the face normal with the sum of the corners, three times the centroid. A positive
        // result means the face winds counter-clockwise seen from outside; only the sign counts,
        // so nothing is normalised.
        EXPECT_GT(n[0] * (a[0] + b[0] + cc[0]) + n[1] * (a[1] + b[1] + cc[1]) + n[2] * (a[2] + b[2] + cc[2]), 0.0);
        for (int k = 0; k < 3; ++k) ++directed[{f[k], f[(k + 1) % 3]}];
    }
    // Closed and consistently wound: every edge is used once in each direction.
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
    }
    EXPECT_EQ(directed.size(), 3 * c.faces);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyIcosphere,
                         ::testing::Values(TemplateCase{false, 12, 20, 1.1144207f},
                                           TemplateCase{true, 42, 80, 1.0340340f}));

// One centre and 16 rim vertices make 17; 16 wedges in two windings make 32 faces. A unit 16-gon
// has area 8 sin(22.5 degrees) = 3.0615, so scaling lengths by sqrt(pi / 3.0615) = 1.0130 brings
// it to pi.
TEST(ProxyDisc, IsADoubleSidedSixteenGonWithTheCirclesArea) {
    const render_fused::ProxyTemplate t = render_fused::proxy_disc();
    ASSERT_EQ(t.vertices.size(), 17u);
    ASSERT_EQ(t.faces.size(), 32u);
    EXPECT_NEAR(t.scale, 1.0130016f, 1e-6f);
    double area = 0.0;  // of one side, scaled
    for (std::size_t i = 0; i < t.faces.size(); i += 2) {
        const auto& f = t.faces[i];
        const auto& g = t.faces[i + 1];
        EXPECT_EQ(f[0], 0u);
        EXPECT_EQ(g, (std::array<std::uint32_t, 3>{f[0], f[2], f[1]}));  // the same wedge, other side
        const auto& b = t.vertices[f[1]];
        const auto& c = t.vertices[f[2]];
        area += 0.5 * (b[0] * c[1] - b[1] * c[0]) * t.scale * t.scale;
    }
    EXPECT_NEAR(area, std::numbers::pi, 1e-5);
    // The last wedge closes the ring from rim vertex 16 back to 1, so its reversed side is {0, 1,
    // 16}.
    EXPECT_EQ(t.faces.back(), (std::array<std::uint32_t, 3>{0, 1, 16}));
}

TEST(ProxySizes, LidarPointsGetAProxyOnlyAboveHalfOpacity) {
    // At opacity 0.5 the coverage reaches one half only at the centre itself, which leaves no
    // radius to return.
    EXPECT_FALSE(render_fused::lidar_half_coverage_radius(0.2f, 0.5f).has_value());
    EXPECT_FALSE(render_fused::lidar_half_coverage_radius(0.2f, 0.0f).has_value());
    ASSERT_TRUE(render_fused::lidar_half_coverage_radius(0.2f, 1.0f).has_value());
    EXPECT_NEAR(*render_fused::lidar_half_coverage_radius(0.2f, 1.0f), 0.2f * std::sqrt(0.5f), 1e-7f);
    // Coverage 0.8 x (1 - b^2/r^2) is one half at b^2 = r^2 x 3/8.
    EXPECT_NEAR(*render_fused::lidar_half_coverage_radius(1.0f, 0.8f), std::sqrt(0.375f), 1e-6f);
}

TEST(ProxySizes, SplatsGetTheirHalfTransmittanceRadiusCappedAtThreeSigmas) {
    const float ln2 = 0.6931472f;
    // opacity x kappa = ln 2: the centre is exactly at half transmittance.
    EXPECT_FALSE(render_fused::splat_half_transmittance_radius(ln2 / 4.0f, 4.0f).has_value());
    EXPECT_FALSE(render_fused::splat_half_transmittance_radius(0.0f, 4.0f).has_value());
    // a = e: d = sqrt(2).
    EXPECT_NEAR(*render_fused::splat_half_transmittance_radius(std::exp(1.0f) * ln2 / 4.0f, 4.0f), std::sqrt(2.0f),
                1e-5f);
    // kappa x opacity x exp(-d^2/2) = ln 2 at the radius.
    const float d = *render_fused::splat_half_transmittance_radius(0.5f, 4.0f);
    EXPECT_NEAR(4.0f * 0.5f * std::exp(-d * d / 2.0f), ln2, 1e-6f);
    // Uncapped, sqrt(2 ln(1e6 / ln 2)) would be about 5.33, so the cap decides the result.
    EXPECT_EQ(*render_fused::splat_half_transmittance_radius(1.0f, 1e6f), 3.0f);
}

}  // namespace
}  // namespace qv::trace::hybrid
