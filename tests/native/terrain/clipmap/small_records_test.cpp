// The small pieces around the meshes: vertex decoding, the total order of
// coordinates, the triangle reduction figures.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "terrain/clipmap/total_order.hpp"
#include "terrain/clipmap/triangle_reduction.hpp"
#include "terrain/clipmap/vertex.hpp"

namespace qv::terrain::clipmap {
namespace {

TEST(VertexDecoding, RingIndicesOfFlatAndGlobeVertices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float ys[] = {2.0f, -3.0f, 0.0f, -1.0f, 1e20f, -1e20f, nan, 2.7f};
    const std::uint32_t rings[] = {2, 2, 0, 0, 4294967295u, 4294967295u, 0, 2};
    std::vector<ClipmapVertex> vertices(8);
    for (std::size_t i = 0; i < 8; ++i) vertices[i].morph_data = {i % 2 == 0 ? 0.5f : -1.0f, ys[i]};
    vertices[0].uv = {0.25f, 0.75f};
    const auto decoded = decode_vertex_rings(vertices);
    ASSERT_EQ(decoded.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(decoded[i].vertex_index, i);
        EXPECT_EQ(decoded[i].ring, rings[i]) << "y = " << ys[i];
        EXPECT_EQ(decoded[i].skirt, i % 2 == 1);
    }
    EXPECT_EQ(decode_vertex_uvs(vertices)[0], (std::array<double, 2>{0.25, 0.75}));
}

TEST(TotalOrder, SignedZerosAndNaNs) {
    std::vector<float> values{1.0f, -0.0f, +0.0f, -1.0f};
    sort_total_order(values);
    EXPECT_EQ(values[0], -1.0f);
    EXPECT_TRUE(std::signbit(values[1]) && values[1] == 0.0f);
    EXPECT_TRUE(!std::signbit(values[2]) && values[2] == 0.0f);
    EXPECT_EQ(values[3], 1.0f);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::bit_cast<float>(0x7fc00000u);
    const float negative_nan = std::bit_cast<float>(0xffc00000u);
    std::vector<float> mixed{nan, inf, -inf, negative_nan, 3.0f};
    sort_total_order(mixed);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mixed[0]), 0xffc00000u);
    EXPECT_EQ(mixed[1], -inf);
    EXPECT_EQ(mixed[2], 3.0f);
    EXPECT_EQ(mixed[3], inf);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mixed[4]), 0x7fc00000u);
}

TEST(TriangleReduction, FullResolutionCount) {
    // W = 64 + 2 * 64 * (2^4 - 1) = 1984 base cells across.
    EXPECT_EQ(full_resolution_triangle_count(ClipmapConfig{4, 64, 64, 10, 0.3f}), 2u * 1984u * 1984u);
    EXPECT_EQ(full_resolution_triangle_count(ClipmapConfig{0, 64, 64, 10, 0.3f}), 2u * 64u * 64u);
    EXPECT_EQ(full_resolution_triangle_count(ClipmapConfig{31, 64, 64, 10, 0.3f}), 4294967295u) << "saturates";
    EXPECT_EQ(full_resolution_triangle_count(ClipmapConfig{40, 1u << 31, 1, 10, 0.3f}), 4294967295u);
}

TEST(TriangleReduction, Percentages) {
    EXPECT_EQ(triangle_reduction_percent(0, 5), 0.0f);
    EXPECT_EQ(triangle_reduction_percent(100, 25), 75.0f);
    EXPECT_EQ(triangle_reduction_percent(10, 20), 0.0f);
    EXPECT_EQ(mesh_triangle_reduction_percent(8192, 8192), 0.0f);
    EXPECT_EQ(mesh_triangle_reduction_percent(0, 10), 0.0f);
    EXPECT_EQ(mesh_triangle_reduction_percent(200, 50), 75.0f);
    EXPECT_EQ(mesh_triangle_reduction_percent(10, 20), 0.0f);
}

}  // namespace
}  // namespace qv::terrain::clipmap
