// The hard proxies of a fused scene on the host: which pages a region
// loads, the size and place of splat and LiDAR proxies, the terrain grid,
// the trees in the atlas's order, and the refusals before any GPU work.
#include "trace/fused_reference/proxy_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>

#include "points/splat/fake_page_source.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/fused_scene_builder.hpp"
#include "points/splat/surfel.hpp"
#include "trace/hybrid/fused_reference_desc.hpp"
#include "trace/hybrid/fused_reference_output.hpp"
#include "trace/mesh_atlas/upload.hpp"

namespace qv::trace::fused_reference {
namespace {

using points::splat::Float3;
using points::splat::PageKind;
using points::splat::PageMeta;
using points::splat::testing::FakePageSource;

// One GiB as the storage binding limit, far above what these small scenes need, so the size
// refusal stays out of tests about something else.
constexpr std::uint64_t kRoomy = std::uint64_t{1} << 30;
// The optical depth that halves the light: exp(-ln 2) = 0.5. A splat gets a proxy when its centre
// is denser than this.
constexpr float kLn2 = 0.6931472f;

// Builds a chunk whose five arrays all have length 1, which the proxy builder requires. Rotations
// are quaternions with the scalar first, so the default {1, 0, 0, 0} is no rotation.
points::splat::SplatChunk one_splat(Float3 position, Float3 scale, float opacity, points::splat::Float4 rotation = {1, 0, 0, 0}) {
    points::splat::SplatChunk chunk;
    chunk.positions = {position};
    chunk.scales = {scale};
    chunk.rotations = {rotation};
    chunk.opacities = {opacity};
    chunk.sh0 = {{0, 0, 0}};
    return chunk;
}

std::array<Float3, 2> extent(const std::vector<Float3>& points) {
    // The bounds start inside out, so the first point sets both corners. An empty list would leave
    // them that way, with lo above hi.
    Float3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (const Float3& p : points)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    return {lo, hi};
}

struct SelectionCase {
    PageKind kind;
    float gap;  // how far the page's box lies beyond the region's max x
    bool selected;
};

class PageSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(PageSelection, ThePageBoxWidenedForPointsMustOverlapTheRegion) {
    const SelectionCase c = GetParam();
    const PageMeta meta{1, {1.0f + c.gap, 0, 0}, {2.0f + c.gap, 1, 1}, c.kind};
    // The region is the unit cube and the point radius 0.2. A gap of 0.1 rejects the splat page
    // but keeps the point page, so the widening applies to points alone; 0.19 is still within the
    // radius and 0.3 is not.
    EXPECT_EQ(page_selected(meta, 0.2f, {0, 0, 0}, {1, 1, 1}), c.selected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageSelection,
                         ::testing::Values(SelectionCase{PageKind::Splat, 0.0f, true},   // touching counts
                                           SelectionCase{PageKind::Splat, 0.1f, false},
                                           SelectionCase{PageKind::Point, 0.1f, true},   // within the radius
                                           SelectionCase{PageKind::Point, 0.19f, true},
                                           SelectionCase{PageKind::Point, 0.3f, false}));

TEST(SplatProxies, ASplatReachingExactlyHalfTransmittanceGetsNone) {
    // The true variant is the finer sphere, with 42 vertices and 80 faces, used for splats. The
    // false variant used for LiDAR points has 12 vertices and 20 faces.
    const auto sphere = hybrid::render_fused::icosphere(true);
    ::qv::mesh::TriangleMesh mesh;
    // opacity x kappa = ln 2: the centre's optical depth is ln 2, never more.
    auto added = append_splat_proxies(one_splat({0, 0, 0}, {1, 1, 1}, kLn2 / 4.0f), 4.0f, sphere, mesh);
    // Dividing by 4 and multiplying by 4 are exact in binary floating point, so the product is the
    // same float ln 2 and the case sits right on the boundary. Having no proxy is a success with
    // count 0, not an error.
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(*added, 0u);
    EXPECT_TRUE(mesh.positions.empty());
}

TEST(SplatProxies, ADenseSplatIsCappedAtThreeStandardDeviationsAlongItsRotatedAxes) {
    const auto sphere = hybrid::render_fused::icosphere(true);
    ::qv::mesh::TriangleMesh mesh;
    // a = 1 x 4 / ln 2 = 5.77: 2 ln a = 3.51 < 9, d = 1.874; and opacity 1,
    // kappa 1000: 2 ln a = 14.6 > 9, d = 3.
    const float d_small = std::sqrt(2.0f * std::log(4.0f / kLn2));
    // Three different scales make a swapped or unrotated axis visible in the extents.
    const Float3 scale{0.1f, 0.2f, 0.4f};
    // A quarter turn about z maps the splat's x axis onto world y.
    const float h = std::sqrt(0.5f);
    // The order of the two calls matters below: the capped splat fills vertices 0 to 41, the
    // uncapped one 42 to 83. Both go into one mesh because the function appends and must offset
    // its face indices by the vertices already there.
    ASSERT_TRUE(append_splat_proxies(one_splat({5, 6, 7}, scale, 1.0f, {h, 0, 0, h}), 1000.0f, sphere, mesh).ok());
    ASSERT_TRUE(append_splat_proxies(one_splat({0, 0, 0}, scale, 1.0f), 4.0f, sphere, mesh).ok());
    ASSERT_EQ(mesh.positions.size(), 84u);
    // Each proxy adds 80 faces of three indices, 240 in all.
    ASSERT_EQ(mesh.indices.size(), 2u * 240u);
    const std::vector<Float3> capped(mesh.positions.begin(), mesh.positions.begin() + 42);
    const std::vector<Float3> uncapped(mesh.positions.begin() + 42, mesh.positions.end());
    const auto [lo, hi] = extent(capped);
    // The sphere's scale factor enlarges each proxy on top of its radius in standard deviations,
    // so the expected half extent along an axis is radius x factor x scale.
    const float k80 = sphere.scale;
    EXPECT_NEAR(hi[0] - 5.0f, 3 * k80 * 0.2f, 1e-5f);  // world x is the splat's y axis
    EXPECT_NEAR(hi[1] - 6.0f, 3 * k80 * 0.1f, 1e-5f);
    EXPECT_NEAR(hi[2] - 7.0f, 3 * k80 * 0.4f, 1e-5f);
    EXPECT_NEAR(5.0f - lo[0], 3 * k80 * 0.2f, 1e-5f);
    const auto [lo2, hi2] = extent(uncapped);
    for (int k = 0; k < 3; ++k) {
        // This splat stays under the cap, so its radius is sqrt(2 ln a), about 1.87 standard
        // deviations, instead of 3.
        EXPECT_NEAR(hi2[k], d_small * k80 * scale[k], 1e-5f) << k;
        EXPECT_NEAR(lo2[k], -d_small * k80 * scale[k], 1e-5f) << k;
    }
    // The second proxy's faces name its own vertices.
    for (std::size_t i = 240; i < 480; ++i) EXPECT_GE(mesh.indices[i], 42u);
}

TEST(SplatProxies, ArraysOfUnequalLengthAreRefused) {
    auto chunk = one_splat({0, 0, 0}, {1, 1, 1}, 1.0f);
    // One array is now empty while the other four hold one entry. The builder has to notice this
    // before it reads an opacity for splat 0.
    chunk.opacities.clear();
    ::qv::mesh::TriangleMesh mesh;
    auto added = append_splat_proxies(chunk, 4.0f, hybrid::render_fused::icosphere(true), mesh);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().message(), "fused reference splat page holds arrays of unequal length");
}

TEST(LidarProxies, SpheresAndDiscsHaveTheHalfCoverageRadiusAroundTheirPoint) {
    const auto sphere = hybrid::render_fused::icosphere(false);
    const auto disc = hybrid::render_fused::proxy_disc();
    const float rh = 0.3f;
    ::qv::mesh::TriangleMesh mesh;
    const std::vector<Float3> points{{1, 2, 3}, {-1, 0, 0}};
    // The words run parallel to the points. The sphere marker gives the first point an icosphere,
    // and the packed +z normal gives the second a disc.
    const std::vector<std::uint32_t> words{points::splat::surfel::kSphere, points::splat::surfel::oct_encode({0.0, 0.0, 1.0})};
    append_lidar_proxies(points, words, {sphere, disc, rh}, mesh);
    // A sphere adds 12 vertices. A disc adds 17: its centre followed by 16 on the rim.
    ASSERT_EQ(mesh.positions.size(), 12u + 17u);
    // The sphere has 20 triangles. The disc has 32, twice the 16 that a single fan around its
    // centre would need.
    ASSERT_EQ(mesh.indices.size(), 3u * (20u + 32u));
    for (std::size_t v = 0; v < 12; ++v) {
        const Float3& p = mesh.positions[v];
        EXPECT_NEAR(std::hypot(p[0] - 1, p[1] - 2, p[2] - 3), sphere.scale * rh, 1e-5f) << v;
    }
    // The disc lies in the plane normal to z through its point.
    EXPECT_FLOAT_EQ(mesh.positions[12][0], -1.0f);
    // Vertex 12 is the disc's centre, so the rim is 13 to 28. Its vertices lie slightly outside
    // the half-coverage radius, by the factor checked below.
    for (std::size_t v = 13; v < 29; ++v) {
        const Float3& p = mesh.positions[v];
        EXPECT_NEAR(p[2], 0.0f, 1e-4f) << v;
        EXPECT_NEAR(std::hypot(p[0] + 1, p[1]), 1.0130016f * rh, 1e-4f) << v;
    }
    // The sphere's faces take the first 20 x 3 = 60 indices. From there on the indices belong to
    // the disc and must not reach back into the sphere's 12 vertices.
    for (std::size_t i = 60; i < mesh.indices.size(); ++i) EXPECT_GE(mesh.indices[i], 12u);
}

class SurfelNormals : public ::testing::TestWithParam<std::array<double, 3>> {};

TEST_P(SurfelNormals, DecodeWhatTheEstimatorPacks) {
    std::array<double, 3> n = GetParam();
    const double len = std::hypot(n[0], n[1], n[2]);
    // The input is normalised first, because decoding gives a unit vector and the components are
    // compared directly. The tolerance leaves room for the rounding of the packed form.
    for (double& c : n) c /= len;
    const auto decoded = decode_surfel_normal(points::splat::surfel::oct_encode(n));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(decoded[k], n[k], 2e-4) << k;
}

// The last two directions have negative z, the half that an octahedral map folds over its corners,
// and mixed signs in x and y to catch a wrong sign in the unfolding.
INSTANTIATE_TEST_SUITE_P(Cases, SurfelNormals,
                         ::testing::Values(std::array<double, 3>{0, 0, 1}, std::array<double, 3>{0, 1, 0},
                                           std::array<double, 3>{1, 0, 0}, std::array<double, 3>{0.3, -0.5, -0.8},
                                           std::array<double, 3>{-0.6, 0.2, -0.1}));

TEST(TerrainProxy, TheGridIsCentredAndTwoTrianglesACellInRowOrder) {
    points::splat::FusedTerrainDesc terrain;
    terrain.width = 3;
    terrain.height = 2;
    terrain.spacing_x = 2.0f;
    terrain.spacing_y = 4.0f;
    terrain.exaggeration = 10.0f;
    // Heights are stored row by row. With width 3, index 4 is the middle sample of the second row.
    terrain.heights = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    auto mesh = terrain_proxy_mesh(terrain);
    ASSERT_TRUE(mesh.ok());
    ASSERT_EQ(mesh->positions.size(), 6u);
    // Columns lie at (c - 1) x 2 and rows at (r - 0.5) x 4, so both axes run from -2 to 2 around
    // the origin. Height is y and carries the exaggeration: the last sample gives 0.5 x 10 = 5.
    EXPECT_EQ(mesh->positions[0], (Float3{-2.0f, 0.0f, -2.0f}));
    EXPECT_EQ(mesh->positions[5], (Float3{2.0f, 5.0f, 2.0f}));
    EXPECT_NEAR(mesh->positions[4][1], 4.0f, 1e-6f);
    // The first cell has corners 0, 1, 3 and 4 and is split along the diagonal from 1 to 3; the
    // next cell repeats this one column on.
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5}));
    // Seen from above, every triangle faces up (toward +y).
    for (std::size_t t = 0; t < 4; ++t) {
        const auto& a = mesh->positions[mesh->indices[3 * t]];
        const auto& b = mesh->positions[mesh->indices[3 * t + 1]];
        const auto& c = mesh->positions[mesh->indices[3 * t + 2]];
        // The y component of (b - a) x (c - a). For triangle 0, 3, 1 it is 4 x 2 - 0 x 0 = 8, so
        // it is positive and the face points up. Reversing the winding would flip the sign.
        const float ny = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
        EXPECT_GT(ny, 0.0f) << t;
    }
}

TEST(TerrainProxy, AGridShortOfHeightsIsRefused) {
    points::splat::FusedTerrainDesc terrain;
    terrain.width = 3;
    terrain.height = 2;
    // A 3 x 2 grid needs 6 heights, so 5 is one short, and the last triangle would read past the
    // end.
    terrain.heights.assign(5, 0.0f);
    auto mesh = terrain_proxy_mesh(terrain);
    ASSERT_FALSE(mesh.ok());
    EXPECT_EQ(mesh.error().message(),
              "fused reference terrain grid must hold at least 1x1 samples and width x height heights");
}

TEST(ProxyTree, LeavesHoldAtMostFourTrianglesAndTheAtlasGetsTheRootFirst) {
    const auto sphere = hybrid::render_fused::icosphere(true);
    ::qv::mesh::TriangleMesh mesh;
    // Five spheres two units apart along x give 5 x 80 = 400 triangles, enough to force a tree
    // several levels deep.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(append_splat_proxies(one_splat({2.0f * i, 0, 0}, {0.5f, 0.5f, 0.5f}, 1.0f), 4.0f, sphere, mesh).ok());
    const mesh::bvh::BvhCPU bvh = proxy_mesh_bvh(mesh);
    ASSERT_EQ(bvh.indices.size(), 400u);
    // 400 entries with 400 distinct values: the tree reorders the triangles without dropping or
    // repeating one.
    EXPECT_EQ(std::set<std::uint32_t>(bvh.indices.begin(), bvh.indices.end()).size(), 400u);
    const trace::mesh_atlas::AtlasMesh atlas_mesh{mesh, bvh};
    auto packed = trace::mesh_atlas::pack_mesh_atlas(std::span(&atlas_mesh, 1));
    ASSERT_TRUE(packed.ok()) << packed.error().message();
    const auto& nodes = packed->nodes;
    ASSERT_EQ(nodes.size(), bvh.nodes.size());
    // The root bounds all five proxies; every child lies after its parent
    // and inside its box; the leaves cover every triangle once.
    EXPECT_LT(nodes[0].aabb_min[0], -0.5f);
    // The last splat is centred at x = 8 with standard deviation 0.5, and its proxy reaches more
    // than one deviation out, so the root must extend beyond 8.5.
    EXPECT_GT(nodes[0].aabb_max[0], 8.5f);
    std::uint32_t covered = 0;
    for (std::uint32_t k = 0; k < nodes.size(); ++k) {
        const auto& node = nodes[k];
        // Bit 0 of the flags marks a leaf, and there the right field is the triangle count. In an
        // interior node the same field is a child index, so the flag must be tested before the
        // field is used.
        if (node.flags & 1u) {
            EXPECT_GE(node.right, 1u);
            EXPECT_LE(node.right, 4u);
            covered += node.right;
            continue;
        }
        for (std::uint32_t child : {node.left, node.right}) {
            // A child index above its parent's rules out cycles and makes the root node 0. This
            // check and the next are fatal because the child is used as an index right after them.
            ASSERT_GT(child, k);
            ASSERT_LT(child, nodes.size());
            for (int a = 0; a < 3; ++a) {
                EXPECT_GE(nodes[child].aabb_min[a], node.aabb_min[a]);
                EXPECT_LE(nodes[child].aabb_max[a], node.aabb_max[a]);
            }
        }
    }
    EXPECT_EQ(covered, 400u);
    // An empty mesh yields a tree without nodes rather than a failure; the terrain of a single
    // sample below relies on this.
    EXPECT_TRUE(proxy_mesh_bvh(::qv::mesh::TriangleMesh{}).nodes.empty());
}

// A scene of one splat page at x in [0, 1] and one point page at x in
// [3, 4], with the loads of each counted.
class ProxyScene : public ::testing::Test {
protected:
    // With surfels off each LiDAR point becomes a sphere, so the triangle counts below are fixed.
    // The parameters are read when a scene is made, so a test must change them before it calls
    // desc().
    void SetUp() override { params.lidar_surfels = false; }

    // Makes new page sources on each call, so the load counters start again from zero. The members
    // keep the sources that the latest scene uses.
    std::shared_ptr<const points::splat::FusedScene> scene() {
        splats = std::make_shared<FakePageSource>(PageKind::Splat,
                                                  std::vector<PageMeta>{{2, {0, 0, 0}, {1, 1, 1}, PageKind::Splat}});
        // The callback reads the fixture when a page is loaded, not when the scene is made, so an
        // error set in between still takes effect. It holds a pointer to the fixture and must not
        // be called after the test ends.
        splats->payload = [this](std::uint32_t) -> Result<points::splat::SharedPayload> {
            if (splat_load_error) return unexpected(*splat_load_error);
            auto chunk = one_splat({0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f}, 1.0f);
            // A faint splat that never reaches half transmittance.
            chunk.positions.push_back({0.2f, 0.2f, 0.2f});
            chunk.scales.push_back({0.1f, 0.1f, 0.1f});
            chunk.rotations.push_back({1, 0, 0, 0});
            chunk.opacities.push_back(0.1f);
            chunk.sh0.push_back({0, 0, 0});
            return std::make_shared<const points::splat::PagePayload>(std::move(chunk));
        };
        points = std::make_shared<FakePageSource>(PageKind::Point,
                                                  std::vector<PageMeta>{{3, {3, 0, 0}, {4, 1, 1}, PageKind::Point}});
        points->payload = [](std::uint32_t) -> Result<points::splat::SharedPayload> {
            points::splat::PointPayload p;
            p.positions = {{3, 0.5f, 0.5f}, {3.5f, 0.5f, 0.5f}, {4, 0.5f, 0.5f}};
            p.colors.assign(3, {1, 1, 1});
            return std::make_shared<const points::splat::PagePayload>(std::move(p));
        };
        // The splat source comes first, so its page is also loaded first; the test of load errors
        // depends on this order.
        auto made = points::splat::FusedScene::create({splats, points}, params);
        EXPECT_TRUE(made.ok()) << made.error().message();
        return std::make_shared<const points::splat::FusedScene>(std::move(*made));
    }

    // Calls scene() itself, so each description has its own new scene and resets the counters.
    hybrid::FusedReferenceDesc desc(std::array<float, 3> lo, std::array<float, 3> hi) {
        hybrid::FusedReferenceDesc d;
        d.scene = scene();
        d.region_min = lo;
        d.region_max = hi;
        d.width = d.height = 4;
        return d;
    }

    points::splat::FusionParams params;
    std::shared_ptr<FakePageSource> splats;
    std::shared_ptr<FakePageSource> points;
    std::optional<Error> splat_load_error;
};

TEST_F(ProxyScene, TheRegionPicksThePagesAndEachKindBecomesOneMesh) {
    params.lidar_opacity = 1.0f;
    auto geometry = build_proxy_geometry(desc({0, 0, 0}, {5, 1, 1}), kRoomy);
    ASSERT_TRUE(geometry.ok()) << geometry.error().message();
    // The page holds two splats, but the faint one stays above half transmittance and gets no
    // proxy.
    EXPECT_EQ(geometry->splat_proxies, 1u);
    EXPECT_EQ(geometry->lidar_proxies, 3u);
    EXPECT_EQ(geometry->terrain_triangles, 0u);
    // Meshes come in the order splats, LiDAR, and a kind without proxies adds none. The three
    // points give 3 x 20 = 60 triangles.
    ASSERT_EQ(geometry->meshes.size(), 2u);
    EXPECT_EQ(geometry->meshes[0].albedo, hybrid::kFusedReferenceSplatAlbedo);
    EXPECT_EQ(geometry->meshes[0].mesh.triangle_count(), 80u);
    EXPECT_EQ(geometry->meshes[1].albedo, hybrid::kFusedReferenceLidarAlbedo);
    EXPECT_EQ(geometry->meshes[1].mesh.triangle_count(), 60u);
    // rh = lidar_radius x sqrt(0.5) at opacity 1.
    const Float3& v = geometry->meshes[1].mesh.positions[0];
    // Coverage falls as 1 - d^2 / r^2, so at opacity 1 it is down to half at d^2 = r^2 / 2. With
    // the radius 0.2 that is about 0.141, enlarged by the sphere's own factor.
    EXPECT_NEAR(std::hypot(v[0] - 3, v[1] - 0.5f, v[2] - 0.5f),
                hybrid::render_fused::icosphere(false).scale * 0.2f * std::sqrt(0.5f), 1e-5f);
}

TEST_F(ProxyScene, APointPageMissingTheRegionByLessThanTheRadiusIsStillLoaded) {
    // The point page starts at x = 3; the region ends 0.15 before it.
    auto geometry = build_proxy_geometry(desc({2, 0, 0}, {2.85f, 1, 1}), kRoomy);
    ASSERT_TRUE(geometry.ok()) << geometry.error().message();
    EXPECT_EQ(points->loads, 1);
    EXPECT_EQ(splats->loads, 0);
    // Selection works on whole pages: all three points become proxies, although they lie at x = 3,
    // 3.5 and 4, beyond the region's end at 2.85.
    EXPECT_EQ(geometry->lidar_proxies, 3u);
    EXPECT_EQ(geometry->meshes.size(), 1u);
}

TEST_F(ProxyScene, AtHalfOpacityNoPointGetsAProxy) {
    // At opacity 0.5 a point blocks half the light at its very centre and less elsewhere, so the
    // half-coverage radius shrinks to zero. The one remaining mesh is the splat's.
    params.lidar_opacity = 0.5f;
    auto geometry = build_proxy_geometry(desc({0, 0, 0}, {5, 1, 1}), kRoomy);
    ASSERT_TRUE(geometry.ok()) << geometry.error().message();
    EXPECT_EQ(geometry->lidar_proxies, 0u);
    EXPECT_EQ(geometry->meshes.size(), 1u);
}

TEST_F(ProxyScene, SurfelsMakeDiscsOfPointsOnAFlatSheet) {
    params.lidar_surfels = true;
    // A 5 x 5 patch of the plane y = 0.5 inside three radii: a thin sheet.
    auto d = desc({3, 0, 0}, {5, 1, 1});
    auto sheet = std::make_shared<FakePageSource>(PageKind::Point,
                                                  std::vector<PageMeta>{{25, {3, 0.5f, 0}, {3.2f, 0.5f, 0.2f}, PageKind::Point}});
    sheet->payload = [](std::uint32_t) -> Result<points::splat::SharedPayload> {
        points::splat::PointPayload p;
        // The inner loop runs over z, so the point with i = j = 2 has index 2 x 5 + 2 = 12. It is
        // the middle of the patch, with neighbours on all sides for the normal estimate.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) p.positions.push_back({3.0f + 0.05f * i, 0.5f, 0.05f * j});
        p.colors.assign(25, {1, 1, 1});
        return std::make_shared<const points::splat::PagePayload>(std::move(p));
    };
    auto made = points::splat::FusedScene::create({sheet}, params);
    ASSERT_TRUE(made.ok()) << made.error().message();
    // Replaces the scene that desc() made; the region and the image size are kept from it.
    d.scene = std::make_shared<const points::splat::FusedScene>(std::move(*made));
    auto geometry = build_proxy_geometry(d, kRoomy);
    ASSERT_TRUE(geometry.ok()) << geometry.error().message();
    ASSERT_EQ(geometry->lidar_proxies, 25u);
    const auto& mesh = geometry->meshes.at(0).mesh;
    // 17 vertices for each of the 25 points means that all became discs, since a sphere would have
    // added 12.
    ASSERT_EQ(mesh.positions.size(), 25u * 17u);
    // The middle point's disc lies in the sheet.
    for (std::size_t v = 12 * 17; v < 13 * 17; ++v) EXPECT_NEAR(mesh.positions[v][1], 0.5f, 1e-4f) << v;
}

TEST_F(ProxyScene, NothingInTheRegionIsRefusedUnlessATerrainIsGiven) {
    auto d = desc({10, 10, 10}, {11, 11, 11});
    auto geometry = build_proxy_geometry(d, kRoomy);
    ASSERT_FALSE(geometry.ok());
    EXPECT_EQ(geometry.error().message(), "fused reference has no geometry inside the requested region");
    // No page overlaps the region, so the refusal comes from the page boxes alone and nothing is
    // loaded.
    EXPECT_EQ(splats->loads + points->loads, 0);

    auto terrain = std::make_shared<points::splat::FusedTerrainDesc>();
    // A single sample is a valid grid without cells. It gives a mesh with no triangles and an
    // empty tree, yet it counts as geometry, and the region that was refused above is now
    // accepted.
    terrain->width = terrain->height = 1;
    terrain->heights = {0.0f};
    d.terrain = terrain;
    geometry = build_proxy_geometry(d, kRoomy);
    ASSERT_TRUE(geometry.ok()) << geometry.error().message();
    EXPECT_EQ(geometry->terrain_triangles, 0u);
    ASSERT_EQ(geometry->meshes.size(), 1u);
    EXPECT_EQ(geometry->meshes[0].albedo, hybrid::kFusedReferenceTerrainAlbedo);
    EXPECT_TRUE(geometry->meshes[0].bvh.nodes.empty());
}

TEST_F(ProxyScene, ALoadErrorComesBackUnchanged) {
    splat_load_error = Error::io("page store: truncated page 0");
    auto geometry = build_proxy_geometry(desc({0, 0, 0}, {5, 1, 1}), kRoomy);
    ASSERT_FALSE(geometry.ok());
    EXPECT_EQ(geometry.error().kind(), ErrorKind::Io);
    EXPECT_EQ(geometry.error().message(), "page store: truncated page 0");
    // The point page is inside the region too, so a zero here shows that the build stopped at the
    // splat page.
    EXPECT_EQ(points->loads, 0);  // pages load in order; the first failure ends it
}

TEST_F(ProxyScene, ProxiesBeyondTheStorageBindingAreRefusedBeforeTheyAreBuilt) {
    // Two splats need 84 vertices (1344 bytes) and 160 triangles (7680).
    const auto d = desc({0, 0, 0}, {1, 1, 1});
    // A vertex takes 16 bytes and a triangle 48: 84 x 16 = 1344 and 160 x 48 = 7680. The limit
    // applies to each buffer on its own, so the larger one decides and 7679 is one byte short. The
    // message counts both splats, although the faint one would get no proxy, because the bound is
    // taken before the proxies are built.
    auto geometry = build_proxy_geometry(d, 7679);
    ASSERT_FALSE(geometry.ok());
    EXPECT_EQ(geometry.error().message(),
              "fused reference proxies need more than the 7679-byte storage binding: 84 vertices and 160 triangles");
    // A size equal to the limit is accepted.
    EXPECT_TRUE(build_proxy_geometry(d, 7680).ok());
}

}  // namespace
}  // namespace qv::trace::fused_reference
