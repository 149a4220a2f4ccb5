// Tangent frames of vertex records where no Python caller reaches: area
// weighting, triangles whose uvs span no area, unused vertices and the
// fallbacks for frames that are otherwise undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/tangents/mesh_tangents.hpp"
#include "mesh/tangents/tbn_frames.hpp"

namespace qv::mesh::tangents {
namespace {

void expect_vec(const std::array<float, 3>& got, std::array<float, 3> want) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "component " << i;
}

TEST(TbnFrames, AnAreaWeightedDegenerateTriangleStillPullsTheTangent) {
    // Two triangles in xy sharing vertex 0: the small one maps u along +y,
    // the large one has all uvs equal and counts as (1, 0, 0) with its area.
    const std::vector<TbnVertex> v = {
        {{0, 0, 0}, {0, 0, 1}, {0, 0}},  {{0.1f, 0, 0}, {0, 0, 1}, {0, -1}}, {{0, 0.1f, 0}, {0, 0, 1}, {1, 0}},
        {{10, 0, 0}, {0, 0, 1}, {5, 5}}, {{0, 10, 0}, {0, 0, 1}, {5, 5}},
    };
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 3, 4};
    const Result<std::vector<TbnData>> frames = generate_tbn(v, indices);
    ASSERT_TRUE(frames.ok());
    // The large triangle's area (50) outweighs the small one's gradient.
    EXPECT_GT((*frames)[0].tangent[0], 0.99f);
    expect_vec((*frames)[3].tangent, {1, 0, 0});
    expect_vec((*frames)[1].tangent, {0, 1, 0});
}

TEST(TbnFrames, AnUnusedVertexGetsTheFrameAroundItsNormal) {
    const std::vector<TbnVertex> v = {
        {{0, 0, 0}, {0, 0, 3}, {0, 0}},  // made unit
        {{0, 0, 0}, {1, 0, 0}, {0, 0}},  // along x: the bitangent falls back to across y
        {{0, 0, 0}, {0, 0, 0}, {0, 0}},  // no normal: (0, 1, 0)
    };
    const Result<std::vector<TbnData>> frames = generate_tbn(v, {});
    ASSERT_TRUE(frames.ok());
    expect_vec((*frames)[0].normal, {0, 0, 1});
    expect_vec((*frames)[0].bitangent, {0, 1, 0});
    expect_vec((*frames)[0].tangent, {1, 0, 0});
    EXPECT_EQ((*frames)[0].handedness, 1.0f);
    for (const TbnData& f : *frames) {
        for (const float c : f.tangent) EXPECT_TRUE(std::isfinite(c));
        for (const float c : f.bitangent) EXPECT_TRUE(std::isfinite(c));
        const float dot = f.tangent[0] * f.normal[0] + f.tangent[1] * f.normal[1] + f.tangent[2] * f.normal[2];
        EXPECT_NEAR(dot, 0.0f, 1e-6f);
    }
    expect_vec((*frames)[2].normal, {0, 1, 0});
}

TEST(TbnFrames, ATangentAlongTheNormalIsReplacedByOneAcrossIt) {
    // u grows along z, the normal is z: the tangent is rebuilt from y x n.
    const std::vector<TbnVertex> v = {
        {{0, 0, 0}, {0, 0, 1}, {0, 0}}, {{0, 0, 1}, {0, 0, 1}, {1, 0}}, {{0, 1, 0}, {0, 0, 1}, {0, 1}}};
    const std::vector<std::uint32_t> indices = {0, 1, 2};
    const Result<std::vector<TbnData>> frames = generate_tbn(v, indices);
    ASSERT_TRUE(frames.ok());
    expect_vec((*frames)[0].tangent, {1, 0, 0});
}

TEST(TbnFrames, RefusesTrianglesItCannotRead) {
    const std::vector<TbnVertex> v(3, TbnVertex{{0, 0, 0}, {0, 0, 1}, {0, 0}});
    const std::vector<std::uint32_t> partial = {0, 1};
    const Result<std::vector<TbnData>> a = generate_tbn(v, partial);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().message(), "Indices must form triangles");
    const std::vector<std::uint32_t> past = {0, 1, 3};
    const Result<std::vector<TbnData>> b = generate_tbn(v, past);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().message(), "index 3 out of range for 3 vertices");
}

TEST(MeshTangents, IndicesLeftOverAreNotReadAndGiveTheDefault) {
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.uvs = {{0, 0}, {-1, 0}, {0, 1}};
    m.indices = {0, 1, 2, 7};  // not a whole number of triangles, and 7 names no vertex
    const Result<std::vector<Tangent>> t = generate_tangents(m);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(*t, std::vector<Tangent>(3, kDefaultTangent));
}

}  // namespace
}  // namespace qv::mesh::tangents
