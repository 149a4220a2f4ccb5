// Level geometry and HLOD cluster meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "terrain/scatter/hlod_clusters.hpp"
#include "foundation/math/inverse.hpp"
#include "foundation/math/row_major.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/scatter/level_geometry.hpp"
#include "terrain/scatter/render_state.hpp"

namespace qv::terrain::scatter {
namespace {

// A unit quad standing in the xy plane from y = y0 to y0 + 1.
mesh::TriangleMesh standing_quad(float y0, bool normals) {
    mesh::TriangleMesh m;
    m.positions = {{-0.5f, y0, 0.0f}, {0.5f, y0, 0.0f}, {0.5f, y0 + 1.0f, 0.0f}, {-0.5f, y0 + 1.0f, 0.0f}};
    // Left empty when not wanted, which is how a mesh says it has no normals; a list of another
    // length is an error.
    if (normals) m.normals.assign(4, {0.0f, 0.0f, 1.0f});
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// The translation is the last entry of each listed row. Scaling is uniform, so it changes the
// length of a normal but not its direction.
foundation::math::Mat4 placed_at(float x, float y, float z, float scale = 1.0f) {
    return foundation::math::from_row_major({scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, z, 0, 0, 0, 1});
}

// An empty normal list is filled with the up normal, but three normals for four positions are
// refused, since it is unclear which vertex lacks one.
TEST(ScatterLevelGeometryTest, MissingNormalsPointUpAndMismatchedNormalsAreRefused) {
    const auto plain = level_geometry(standing_quad(0.0f, false));
    ASSERT_TRUE(plain.ok());
    for (const ScatterVertex& v : plain.value().vertices) EXPECT_EQ(v.normal, kScatterUpNormal);
    EXPECT_EQ(plain.value().y_max, 1.0f);
    EXPECT_FALSE(plain.value().warning.has_value());

    mesh::TriangleMesh short_normals = standing_quad(0.0f, true);
    short_normals.normals.pop_back();
    auto refused = level_geometry(short_normals);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "terrain scatter normals must match positions length when provided");

    mesh::TriangleMesh no_indices = standing_quad(0.0f, true);
    // Four positions remain, yet without indices there is no triangle to draw, so the level counts
    // as empty.
    no_indices.indices.clear();
    refused = level_geometry(no_indices);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "terrain scatter mesh level is empty");
}

// The warning travels in a successful result, so the caller can report it and still use the mesh.
TEST(ScatterLevelGeometryTest, MeshesOffTheGroundWarnButAreKept) {
    mesh::TriangleMesh centred = standing_quad(-1.0f, false);
    centred.positions[2][1] = 1.0f;
    centred.positions[3][1] = 1.0f;  // y spans [-1, 1]
    const auto geometry = level_geometry(centred);
    ASSERT_TRUE(geometry.ok());
    EXPECT_EQ(geometry.value().warning,
              "[terrain.scatter] warning: mesh y_min=-1.000 deviates from zero by >50% of y_extent=2.000; wind bend "
              "weighting may be incorrect");

    // All points at y = 3 give an extent of zero. There is no height to measure a deviation
    // against, so no warning is given, however far from the ground the mesh lies.
    mesh::TriangleMesh flat = standing_quad(3.0f, false);
    for (auto& p : flat.positions) p[1] = 3.0f;
    ASSERT_TRUE(level_geometry(flat).ok());
    EXPECT_FALSE(level_geometry(flat).value().warning.has_value());
}

// The origins are 20 apart along x or z and no two share a cell. A cluster of one would save
// nothing, so none is made, but the table still has one empty entry per instance, and selection
// can index it by instance.
TEST(ScatterHlodTest, InstancesAloneInTheirCellsMakeNoCluster) {
    const std::vector<foundation::math::Mat4> transforms = {placed_at(0, 0, 0), placed_at(20, 0, 0), placed_at(0, 0, 20)};
    const auto set = build_hlod_clusters(standing_quad(0.0f, true), transforms, {50.0f, 10.0f, 0.5f});
    ASSERT_TRUE(set.ok());
    EXPECT_TRUE(set.value().clusters.empty());
    ASSERT_EQ(set.value().instance_cluster.size(), 3u);
    for (const auto& entry : set.value().instance_cluster) EXPECT_FALSE(entry.has_value());
}

// Instances 0 and 2 share a cell and instance 1 stands alone. The table keeps the instance order,
// so the lone one is an empty entry between two that name cluster 0.
TEST(ScatterHlodTest, ACellOfTwoMergesIntoOneClusterWithItsBoundingSphere) {
    const std::vector<foundation::math::Mat4> transforms = {placed_at(1, 0, 1), placed_at(30, 0, 30), placed_at(3, 0, 1, 2.0f)};
    const auto set = build_hlod_clusters(standing_quad(0.0f, true), transforms, {50.0f, 10.0f, 1.0f});
    ASSERT_TRUE(set.ok()) << set.error().message();
    ASSERT_EQ(set.value().clusters.size(), 1u);
    EXPECT_EQ(set.value().instance_cluster[0], 0u);
    EXPECT_FALSE(set.value().instance_cluster[1].has_value());
    EXPECT_EQ(set.value().instance_cluster[2], 0u);

    const HlodClusterMesh& cluster = set.value().clusters[0];
    // The mean of the two origins, (1, 0, 1) and (3, 0, 1).
    EXPECT_EQ(cluster.centre, (foundation::math::Vec3{2.0f, 0.0f, 1.0f}));
    // Mesh radius |(0.5, 1, 0)|; the scaled instance reaches farthest.
    const float mesh_radius = std::sqrt(1.25f);
    // Each instance reaches its distance from the centre, 1 for both, plus the mesh radius times
    // its scale. The scale of 2 gives the larger sum.
    EXPECT_FLOAT_EQ(cluster.radius, 2.0f * mesh_radius + 1.0f);
    EXPECT_EQ(cluster.indices.size(), 12u);  // ratio 1 keeps both quads
    for (const ScatterVertex& v : cluster.vertices) {
        EXPECT_NEAR(v.normal[2], 1.0f, 1e-6f);  // uniform scale keeps the normal
        // The unscaled quad spans x from 0.5 to 1.5 and the doubled one from 2 to 4, so merged
        // vertices must lie within [0, 4].
        EXPECT_GE(v.position[0], 0.0f);
        EXPECT_LE(v.position[0], 4.0f);
    }
}

TEST(ScatterHlodTest, NormalsFollowTheInverseTransposeAndSingularMatricesZeroThem) {
    // Squashing z by 4 tilts a (0, 1, 1)/sqrt 2 normal to (0, 1, 4)/sqrt 17.
    mesh::TriangleMesh slope = standing_quad(0.0f, false);
    // Length 1 for the (0, h, h) normal. The inverse transpose multiplies z by 4, giving (0, h,
    // 4h), and normalising leaves (0, 1, 4) / sqrt 17.
    const float h = 1.0f / std::sqrt(2.0f);
    slope.normals.assign(4, {0.0f, h, h});
    const foundation::math::Mat4 squash = foundation::math::from_row_major({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1});
    // A lone instance makes no cluster, so a second one is set 1 away in the same cell. The move
    // must not affect the normals.
    foundation::math::Mat4 squash_moved = squash;
    squash_moved.at(0, 3) = 1.0f;
    auto set = build_hlod_clusters(slope, std::vector<foundation::math::Mat4>{squash, squash_moved}, {0.0f, 10.0f, 1.0f});
    ASSERT_TRUE(set.ok());
    const float k = 1.0f / std::sqrt(17.0f);
    for (const ScatterVertex& v : set.value().clusters.at(0).vertices) {
        EXPECT_NEAR(v.normal[1], k, 1e-6f);
        EXPECT_NEAR(v.normal[2], 4.0f * k, 1e-6f);
    }

    // Zeroing the z scale leaves no inverse to turn normals with. The vertices are kept with zero
    // normals, so no NaN reaches the mesh.
    foundation::math::Mat4 flat = squash;
    flat.at(2, 2) = 0.0f;  // no inverse
    foundation::math::Mat4 flat_moved = flat;
    flat_moved.at(0, 3) = 1.0f;
    set = build_hlod_clusters(slope, std::vector<foundation::math::Mat4>{flat, flat_moved}, {0.0f, 10.0f, 1.0f});
    ASSERT_TRUE(set.ok());
    for (const ScatterVertex& v : set.value().clusters.at(0).vertices) EXPECT_EQ(v.normal, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

TEST(ScatterHlodTest, ClusterVerticesKeepTheBitsOfTheRowMajorFormulas) {
    // Instance matrices used to be listed row by row and inverted that way;
    // the engine keeps them column-major now, and every cluster vertex must
    // keep its bits. The former formulas stay here only.
    const auto placed = [](const std::array<float, 16>& f, const std::array<float, 3>& p) {
        return std::array<float, 3>{f[0] * p[0] + f[1] * p[1] + f[2] * p[2] + f[3],
                                    f[4] * p[0] + f[5] * p[1] + f[6] * p[2] + f[7],
                                    f[8] * p[0] + f[9] * p[1] + f[10] * p[2] + f[11]};
    };
    const auto turned = [](const std::array<float, 16>& f, const std::array<float, 3>& n) {
        // The row-listed values go straight into column-major storage, so this matrix is the
        // transpose of the instance's. Its inverse is then already the inverse transpose, and a
        // plain product below turns the normal.
        foundation::math::DMat4 rows;
        for (int i = 0; i < 16; ++i) rows.m[i] = f[i];
        const foundation::math::DMat4 inverse = foundation::math::inverse(rows);
        float out[3];
        for (int r = 0; r < 3; ++r)
            out[r] = static_cast<float>(inverse[0 * 4 + r] * n[0] + inverse[1 * 4 + r] * n[1] + inverse[2 * 4 + r] * n[2]);
        const float reciprocal = 1.0f / std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        // Written as a negated condition so that NaN fails it as well. A zero-length result gives
        // an infinite reciprocal and also ends as the zero normal.
        if (!(std::isfinite(reciprocal) && reciprocal > 0.0f)) return std::array<float, 3>{0.0f, 0.0f, 0.0f};
        return std::array<float, 3>{out[0] * reciprocal, out[1] * reciprocal, out[2] * reciprocal};
    };
    mesh::TriangleMesh source = standing_quad(0.0f, false);
    // Four different unit normals, so that a vertex paired with the wrong normal cannot match by
    // chance.
    source.normals = {{0.0f, 0.6f, 0.8f}, {0.28f, 0.96f, 0.0f}, {-0.6f, 0.0f, 0.8f}, {0.0f, -0.8f, 0.6f}};
    // The origins (1.1, 0.3, 1.7), (2.9, 0, 2.3) and (3.3, 0.1, 0.7) fall into one cell, so all
    // three instances end up in a single cluster.
    const std::vector<std::array<float, 16>> rows = {
        {0.36f, 0.48f, -0.8f, 1.1f, -0.8f, 0.6f, 0.0f, 0.3f, 0.48f, 0.64f, 0.6f, 1.7f, 0, 0, 0, 1},  // a rotation
        {1.3f, 0.7f, 0.0f, 2.9f, 0.0f, 0.9f, 0.2f, 0.0f, 0.1f, 0.0f, 0.45f, 2.3f, 0, 0, 0, 1},      // shear, scale
        {1.0f, 0.0f, 0.0f, 3.3f, 0.0f, 1.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.7f, 0, 0, 0, 1}};     // singular
    std::vector<foundation::math::Mat4> transforms;
    std::vector<ScatterVertex> expected;
    for (const auto& f : rows) {
        transforms.push_back(foundation::math::from_row_major(f));
        // Every position and normal goes through every matrix: 3 instances of 4 vertices give 12
        // expected entries.
        for (std::size_t v = 0; v < source.positions.size(); ++v)
            expected.push_back({placed(f, source.positions[v]), turned(f, source.normals[v])});
    }
    // A ratio of 1 removes no triangles, so no vertex may be dropped or moved by simplification.
    const auto set = build_hlod_clusters(source, transforms, {0.0f, 10.0f, 1.0f});
    ASSERT_TRUE(set.ok());
    ASSERT_EQ(set.value().clusters.size(), 1u);
    const std::vector<ScatterVertex>& vertices = set.value().clusters[0].vertices;
    ASSERT_EQ(vertices.size(), expected.size());
    // The simplifier may renumber the vertices; each must be one of the
    // expected ones, bit for bit.
    for (const ScatterVertex& v : vertices) {
        // The bytes are compared because == would accept -0.0 for 0.0 and hide a change in the
        // order of the arithmetic.
        const bool found = std::any_of(expected.begin(), expected.end(), [&](const ScatterVertex& e) {
            return std::memcmp(&e, &v, sizeof(ScatterVertex)) == 0;
        });
        EXPECT_TRUE(found) << v.position[0] << " " << v.position[1] << " " << v.position[2];
    }
    // Here the order is known, so transform_point is held to the row formula vertex by vertex,
    // without the simplifier in between.
    for (std::size_t k = 0; k < transforms.size(); ++k)
        for (const auto& p : source.positions) {
            const std::array<float, 3> now = foundation::math::to_array(transform_point(transforms[k], foundation::math::from_array(p)));
            EXPECT_EQ(std::memcmp(now.data(), placed(rows[k], p).data(), sizeof(now)), 0) << k;
        }
}

TEST(ScatterHlodTest, ClustersKeepWithinTheirTriangleBudget) {
    // Three quads in one cell: 6 triangles, and ratio r leaves at most
    // ceil(6 r) of them, all in the quads' plane z = 0.
    const std::vector<foundation::math::Mat4> transforms = {placed_at(1, 0, 0), placed_at(2, 0, 0), placed_at(3, 0, 0)};
    // The budgets are ceil(3) = 3, ceil(1.2) = 2 and ceil(0.06) = 1. Even the smallest ratio must
    // leave something to draw.
    for (const auto& [ratio, budget] : {std::pair{0.5f, 3u}, {0.2f, 2u}, {0.01f, 1u}}) {
        const auto set = build_hlod_clusters(standing_quad(0.0f, true), transforms, {50.0f, 10.0f, ratio});
        ASSERT_TRUE(set.ok()) << set.error().message();
        ASSERT_EQ(set.value().clusters.size(), 1u) << ratio;
        const HlodClusterMesh& cluster = set.value().clusters[0];
        EXPECT_GT(cluster.indices.size(), 0u);
        // Three indices make a triangle, so a budget of 2 allows at most 6 indices.
        EXPECT_LE(cluster.indices.size(), 3u * budget) << ratio;
        for (std::uint32_t i : cluster.indices) EXPECT_LT(i, cluster.vertices.size());
        // The comparison is exact: with all the input in the plane z = 0, simplifying must not
        // push a vertex off it.
        for (const ScatterVertex& v : cluster.vertices) EXPECT_EQ(v.position[2], 0.0f);
    }
}

// The two instances share a cell, but merging them gives no triangles. That is a successful, empty
// result, and the instances stay unclustered so that they are not hidden behind a cluster that
// draws nothing.
TEST(ScatterHlodTest, ASourceWithoutTrianglesMakesNoCluster) {
    mesh::TriangleMesh points = standing_quad(0.0f, true);
    points.indices.clear();
    const std::vector<foundation::math::Mat4> transforms = {placed_at(1, 0, 1), placed_at(2, 0, 2)};
    const auto set = build_hlod_clusters(points, transforms, {50.0f, 10.0f, 0.5f});
    ASSERT_TRUE(set.ok()) << set.error().message();
    EXPECT_TRUE(set.value().clusters.empty());
    for (const auto& entry : set.value().instance_cluster) EXPECT_FALSE(entry.has_value());
}

// The ratio is not refused up front but by the simplifier, once a cell has something to merge. Its
// message is passed on behind a prefix, and no partial set is returned.
TEST(ScatterHlodTest, ASimplifierRefusalEndsTheBuild) {
    const std::vector<foundation::math::Mat4> transforms = {placed_at(1, 0, 1), placed_at(2, 0, 2)};
    const auto set = build_hlod_clusters(standing_quad(0.0f, true), transforms, {50.0f, 10.0f, 0.0f});
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().message(), "HLOD cluster simplification failed: target_ratio must be in (0.0, 1.0], got 0");
}

// The factor for an axis is the wanted mesh scale divided by the length of that axis's column in
// the batch transform. For the terrain the height column has length 1 and the wanted scale is s =
// 0.0625, so the factor is s; the x and z columns already have length s and get 1.
TEST(ScatterHlodTest, AxisFactorsMakeUpForWhatTheBatchTransformLeavesUnscaled) {
    using foundation::math::Mat4;
    using foundation::math::Vec3;
    constexpr float s = 2.0f / 32.0f;
    struct Case {
        const char* name;
        Mat4 batch_to_render;
        Vec3 mesh_scale;
        Vec3 want;
    };
    const Case cases[] = {
        // The terrain's: x and z by s, the height (batch y, render z) kept.
        {"terrain", Mat4::from_columns({s, 0, 0, 0}, {0, 0, 1, 0}, {0, s, 0, 0}, {-1, -1, 0.3f, 1}), {s, s, s},
         {1.0f, s, 1.0f}},
        // The viewer's scales the meshes as it scales the batch axes.
        {"viewer", Mat4::from_columns({0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.25f, 0}, {3, 0, 4, 1}),
         {0.5f, 1.0f, 0.25f}, {1.0f, 1.0f, 1.0f}},
        // An axis the transform collapses keeps its factor 1.
        {"collapsed", Mat4::from_columns({0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}), {3, 3, 3},
         {1.0f, 1.5f, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 got = hlod_axis_factors(c.batch_to_render, c.mesh_scale);
        for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(got[a], c.want[a]) << a;
    }
    // Rows of the 3 x 3 block scale; the translation stays.
    const Mat4 m = Mat4::from_columns({1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1});
    const std::vector<Mat4> scaled = hlod_scaled_transforms(std::vector<Mat4>{m}, {1.0f, 0.5f, 2.0f});
    ASSERT_EQ(scaled.size(), 1u);
    // Row 1 is halved and row 2 doubled, so the first column (1, 2, 3) becomes (1, 1, 6). Rows are
    // scaled because the factors belong to the batch axes, after the instance's own rotation. The
    // last column keeps (10, 11, 12), so instances stay where they are.
    const float want[16] = {1, 1, 6, 0, 4, 2.5f, 12, 0, 7, 4, 18, 0, 10, 11, 12, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(scaled[0][static_cast<std::size_t>(i)], want[i]) << i;
}

TEST(ScatterHlodTest, AClusterOnAFieldOfAnyAspectIsScaledAsTheInstancesItReplaces) {
    // A level draw scales an instance's mesh by s = span / max(W, H) along
    // each render axis; the cluster merged with the frame's axis factors and
    // drawn through the batch-to-render transform must come out the same
    // size, also when the field is longer one way than the other.
    using foundation::math::Vec3;
    struct Case {
        std::uint32_t width, height;
    };
    // One field longer in each direction and one square. For 48 by 32 the scale is 2 / 48, and for
    // 40 by 40 it is 2 / 40.
    for (const Case c : {Case{48, 32}, Case{32, 48}, Case{40, 40}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const ScatterRenderState state =
            build_scatter_render_state(terrain::params::DecodedTerrainSettings{}, c.width, c.height,
                                       terrain::params::TerrainCamera{}, 2.0f, 0.6f, 0.0f);
        const float s = 2.0f / static_cast<float>(std::max(c.width, c.height));
        const Vec3 factors = hlod_axis_factors(state.batch_to_render, mesh_scale_of(state));
        // One instance matrix stands for a merged cluster, whose vertices go through the same
        // matrices, so no mesh has to be built.
        const foundation::math::Mat4 cluster = hlod_scaled_transforms(std::vector{placed_at(5.0f, 0.2f, 7.0f)}, factors)[0];
        const auto rendered = [&](const Vec3& p) { return transform_point(state.batch_to_render, transform_point(cluster, p)); };
        // Subtracting the image of the origin removes both translations and leaves only how a unit
        // step along each mesh axis is scaled and turned.
        const Vec3 origin = rendered({0.0f, 0.0f, 0.0f});
        // Batch x, y (up) and z run along render x, z (up) and y.
        const Vec3 steps[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const Vec3 wants[3] = {{s, 0, 0}, {0, 0, s}, {0, s, 0}};
        for (int a = 0; a < 3; ++a) {
            const Vec3 end = rendered(steps[a]);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(end[k] - origin[k], wants[a][k], 1e-6f) << "axis " << a << " component " << k;
        }
    }
}

TEST(ScatterHlodTest, CellsSaturateAndNaNFallsToZero) {
    // Cells are found by rounding down, so -0.5 / 10 falls into cell -1 and not 0, and 19.9 / 10
    // into cell 1. 1e30 / 10 is beyond the integer range and stops at its maximum.
    EXPECT_EQ(hlod_cell({-0.5f, 19.9f, 1e30f}, 10.0f), (std::array<std::int32_t, 3>{-1, 1, 2147483647}));
    // With a cell size of zero, 1 / 0 and -1e30 / 0 become infinities and saturate, while 0 / 0 is
    // NaN and gives cell 0. The minimum is written as a difference because 2147483648 does not fit
    // an int.
    EXPECT_EQ(hlod_cell({1.0f, -1e30f, 0.0f}, 0.0f), (std::array<std::int32_t, 3>{2147483647, -2147483647 - 1, 0}));
}

}  // namespace
}  // namespace qv::terrain::scatter
