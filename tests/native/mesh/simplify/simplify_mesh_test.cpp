#include "mesh/simplify/simplify_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qv::mesh {
namespace {

// A flat n x n grid of quads in the xz plane, normals up.
TriangleMesh flat_grid(std::uint32_t n, bool normals) {
    TriangleMesh m;
    for (std::uint32_t z = 0; z <= n; ++z)
        for (std::uint32_t x = 0; x <= n; ++x) {
            m.positions.push_back({static_cast<float>(x), 0.0f, static_cast<float>(z)});
            if (normals) m.normals.push_back({0.0f, 1.0f, 0.0f});
        }
    for (std::uint32_t z = 0; z < n; ++z)
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    return m;
}

TEST(SimplifyMeshTest, RatiosOutsideTheUnitIntervalAreRefusedByValue) {
    const TriangleMesh grid = flat_grid(2, true);
    struct Case {
        float ratio;
        const char* message;
    };
    const Case cases[] = {
        {0.0f, "target_ratio must be in (0.0, 1.0], got 0"},
        {1.5f, "target_ratio must be in (0.0, 1.0], got 1.5"},
        {-0.25f, "target_ratio must be in (0.0, 1.0], got -0.25"},
        {std::numeric_limits<float>::quiet_NaN(), "target_ratio must be in (0.0, 1.0], got NaN"},
    };
    for (const Case& c : cases) {
        const auto result = simplify_mesh(grid, c.ratio);
        ASSERT_FALSE(result.ok()) << c.ratio;
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
    }
}

TEST(SimplifyMeshTest, AFlatGridCollapsesToAboutTheTargetAndKeepsValidIndices) {
    const TriangleMesh grid = flat_grid(16, true);
    const auto result = simplify_mesh(grid, 0.25f);
    ASSERT_TRUE(result.ok()) << result.error().message();
    const TriangleMesh& out = result.value();
    EXPECT_GT(out.indices.size(), 0u);
    EXPECT_EQ(out.indices.size() % 3, 0u);
    EXPECT_LE(out.indices.size(), grid.indices.size() / 4);
    EXPECT_LT(out.positions.size(), grid.positions.size());
    ASSERT_EQ(out.normals.size(), out.positions.size());
    for (std::uint32_t i : out.indices) EXPECT_LT(i, out.positions.size());
    for (const auto& p : out.positions) EXPECT_EQ(p[1], 0.0f);  // the plane stays a plane
    EXPECT_TRUE(out.uvs.empty());
    EXPECT_TRUE(out.tangents.empty());
}

TEST(SimplifyMeshTest, RatioOneKeepsEveryTriangleAndMissingNormalsStayMissing) {
    TriangleMesh tetra;
    tetra.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    tetra.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    const auto result = simplify_mesh(tetra, 1.0f);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().indices.size(), 12u);
    EXPECT_EQ(result.value().positions.size(), 4u);
    EXPECT_TRUE(result.value().normals.empty());
}

TEST(SimplifyMeshTest, IndicesBeyondTheVerticesAndNonFinitePositionsAreRefused) {
    TriangleMesh bad = flat_grid(1, false);
    bad.indices.back() = 9;
    auto result = simplify_mesh(bad, 0.5f);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "mesh index 9 is out of range for 4 vertices");

    TriangleMesh nan = flat_grid(1, false);
    nan.positions[2][1] = std::numeric_limits<float>::quiet_NaN();
    result = simplify_mesh(nan, 0.5f);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "mesh positions must be finite to be simplified");
}

}  // namespace
}  // namespace qv::mesh
