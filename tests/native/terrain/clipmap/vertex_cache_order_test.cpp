#include "terrain/clipmap/vertex_cache_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/vertex_cache_model.hpp"
#include "terrain/clipmap/level.hpp"
#include "terrain/clipmap/ring.hpp"
#include "terrain/clipmap/skirts.hpp"

namespace qv::terrain::clipmap {
namespace {

// Ring 0 of resolution r around (cx, cy) on a terrain 1 wide, laid out as
// a level lays it before ordering: the grid, then its skirts.
MeshPiece ring_with_skirts(std::uint32_t r, float cx, float cy) {
    const float cell = 1.0f / (static_cast<float>(r) * 8.0f);
    const float inner = static_cast<float>(r) * cell * 0.5f;
    const float outer = cell * static_cast<float>(r) + inner;
    auto ring = make_ring_impl(0, r, false, inner, outer, cx, cy, 1.0f, 0.3f, (outer - inner) * 2.0f / static_cast<float>(r));
    EXPECT_TRUE(ring.ok());
    if (!ring) return {};
    auto skirts = make_ring_skirts(ring->vertices, ring->indices, 0);
    EXPECT_TRUE(skirts.ok());
    if (!skirts) return {};
    ring->vertices.insert(ring->vertices.end(), skirts->vertices.begin(), skirts->vertices.end());
    ring->indices.insert(ring->indices.end(), skirts->indices.begin(), skirts->indices.end());
    return std::move(*ring);
}

MeshPiece centre_block(std::uint32_t resolution) {
    auto block = make_center_block(resolution, 0.0f, -0.5f, 0.0625f, 1.0f);
    EXPECT_TRUE(block.ok());
    return block ? std::move(*block) : MeshPiece{};
}

// Only the triangles whose first corner lies left of x = `x`, as when the
// triangles that draw nothing leave a list.
MeshPiece triangles_left_of(MeshPiece piece, float x) {
    std::vector<std::uint32_t> kept;
    for (std::size_t t = 0; t + 3 <= piece.indices.size(); t += 3)
        if (piece.vertices[piece.indices[t]].position[0] < x)
            kept.insert(kept.end(), piece.indices.begin() + t, piece.indices.begin() + t + 3);
    piece.indices = std::move(kept);
    return piece;
}

MeshPiece ordered(MeshPiece piece) {
    order_for_vertex_cache(piece);
    return piece;
}

using VertexBytes = std::array<unsigned char, sizeof(ClipmapVertex)>;

VertexBytes bytes_of_vertex(const ClipmapVertex& v) {
    VertexBytes bytes;
    std::memcpy(bytes.data(), &v, sizeof v);
    return bytes;
}

// Each triangle as its three corners' records, in corner order.
std::vector<std::array<VertexBytes, 3>> corner_records(const MeshPiece& piece) {
    std::vector<std::array<VertexBytes, 3>> out;
    for (std::size_t t = 0; t + 3 <= piece.indices.size(); t += 3)
        out.push_back({bytes_of_vertex(piece.vertices[piece.indices[t]]),
                       bytes_of_vertex(piece.vertices[piece.indices[t + 1]]),
                       bytes_of_vertex(piece.vertices[piece.indices[t + 2]])});
    return out;
}

// Shadings per vertex the list's triangles use, drawn as one draw.
double runs_per_vertex(const MeshPiece& piece) {
    const std::set<std::uint32_t> used(piece.indices.begin(), piece.indices.end());
    return static_cast<double>(testing::simulated_vertex_shader_runs(piece.indices)) / static_cast<double>(used.size());
}

struct CachePiece {
    std::string name;
    MeshPiece piece;
};

std::vector<CachePiece> cache_pieces() {
    return {{"centre block 257 wide", centre_block(256)},
            {"ring 385 wide with skirts", ring_with_skirts(256, 0.0f, -0.5f)},
            {"ring 97 wide with skirts", ring_with_skirts(64, 0.01f, 0.02f)},
            {"ring narrower than a band", ring_with_skirts(4, 0.0f, 0.0f)},
            {"ring with triangles left out", triangles_left_of(ring_with_skirts(64, 0.0f, 0.0f), 0.03f)}};
}

// The ordered list draws the same triangles, corner for corner, from the
// same vertex records; the skirts after the grid keep their vertices and
// their triangles where they were, and the grid is no longer claimed.
TEST(VertexCacheOrder, DrawsTheSameTrianglesFromTheSameRecords) {
    for (const CachePiece& c : cache_pieces()) {
        const MeshPiece& before = c.piece;
        const MeshPiece after = ordered(before);
        const std::size_t grid = std::size_t{before.grid.columns} * before.grid.rows;
        ASSERT_GT(grid, 0u) << c.name;
        ASSERT_EQ(after.vertices.size(), before.vertices.size()) << c.name;
        ASSERT_EQ(after.indices.size(), before.indices.size()) << c.name;
        EXPECT_EQ(after.grid.columns, 0u) << c.name;
        EXPECT_EQ(after.grid.rows, 0u) << c.name;

        std::vector<VertexBytes> was, now;
        for (std::size_t v = 0; v < before.vertices.size(); ++v) {
            was.push_back(bytes_of_vertex(before.vertices[v]));
            now.push_back(bytes_of_vertex(after.vertices[v]));
            if (v >= grid) {
                EXPECT_EQ(now.back(), was.back()) << c.name << " vertex " << v;
            }
        }
        std::sort(was.begin(), was.end());
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, was) << c.name;

        auto triangles_was = corner_records(before);
        auto triangles_now = corner_records(after);
        for (std::size_t t = 0; t < triangles_was.size(); ++t) {
            const bool grid_triangle = std::all_of(&before.indices[3 * t], &before.indices[3 * t] + 3,
                                                   [&](std::uint32_t i) { return i < grid; });
            if (!grid_triangle) {
                EXPECT_EQ(triangles_now[t], triangles_was[t]) << c.name << " triangle " << t;
            }
        }
        std::sort(triangles_was.begin(), triangles_was.end());
        std::sort(triangles_now.begin(), triangles_now.end());
        EXPECT_EQ(triangles_now, triangles_was) << c.name;
    }
}

// Row after row, the wide grids shade each vertex about twice (the centre
// block, whose rows lie 257 numbers apart, about six times; rows of 97
// partly stay cached); ordered, at most 1.3 times, also when triangles
// leave the ordered list afterwards.
TEST(VertexCacheOrder, TheCacheShadesEachVertexAboutOnce) {
    struct Case {
        std::string name;
        MeshPiece piece;
        double row_major_at_least;
    };
    const std::vector<Case> cases = {{"centre block 257 wide", centre_block(256), 5.5},
                                     {"ring 385 wide", ring_with_skirts(256, 0.0f, -0.5f), 1.9},
                                     {"ring 193 wide", ring_with_skirts(128, 0.0f, -0.5f), 1.9},
                                     {"ring 97 wide", ring_with_skirts(64, 0.01f, 0.02f), 1.5}};
    for (const Case& c : cases) {
        const double row_major = runs_per_vertex(c.piece);
        const MeshPiece after = ordered(c.piece);
        const double banded = runs_per_vertex(after);
        const double thinned = runs_per_vertex(triangles_left_of(after, 0.0f));
        std::printf("%s: %.3f row after row, %.3f ordered, %.3f with half its triangles left out\n", c.name.c_str(),
                    row_major, banded, thinned);
        EXPECT_GE(row_major, c.row_major_at_least) << c.name;
        EXPECT_LE(banded, 1.3) << c.name;
        EXPECT_LE(thinned, 1.3) << c.name;
    }
}

// A piece that claims no grid, or more grid than it holds, keeps its
// lists; ordering an ordered piece again changes nothing.
TEST(VertexCacheOrder, LeavesPiecesWithoutAGridAsTheyAre) {
    const MeshPiece ring = ring_with_skirts(16, 0.0f, 0.0f);
    MeshPiece no_grid = ring;
    no_grid.grid = {};
    MeshPiece too_big = ring;
    too_big.grid.rows = static_cast<std::uint32_t>(ring.vertices.size() / ring.grid.columns + 1);
    const MeshPiece once = ordered(ring);
    for (const MeshPiece& piece : {no_grid, too_big, once}) {
        const MeshPiece after = ordered(piece);
        EXPECT_EQ(after.indices, piece.indices);
        ASSERT_EQ(after.vertices.size(), piece.vertices.size());
        for (std::size_t v = 0; v < piece.vertices.size(); ++v)
            EXPECT_EQ(bytes_of_vertex(after.vertices[v]), bytes_of_vertex(piece.vertices[v])) << v;
    }
    EXPECT_NE(once.indices, ring.indices);
}

// A generated level draws its centre block and each ring laid out so: the
// camera modes' finest configuration shades each vertex of a run at most
// 1.3 times.
TEST(VertexCacheOrder, AGeneratedLevelIsOrderedRunByRun) {
    ClipmapConfig config;
    config.ring_count = 4;
    config.ring_resolution = 256;
    config.center_resolution = 256;
    const auto mesh = clipmap_generate(config, {0.0f, -0.5f}, 1023.0f / 1024.0f);
    ASSERT_TRUE(mesh.ok()) << mesh.error().message();
    std::vector<RingRange> runs{mesh->center};
    runs.insert(runs.end(), mesh->rings.begin(), mesh->rings.end());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const auto run = std::span(mesh->indices).subspan(runs[k].first_index, runs[k].index_count);
        const std::set<std::uint32_t> used(run.begin(), run.end());
        const double per_vertex =
            static_cast<double>(testing::simulated_vertex_shader_runs(run)) / static_cast<double>(used.size());
        EXPECT_LE(per_vertex, 1.3) << "run " << k;
        EXPECT_GE(*used.begin(), runs[k].first_vertex) << "run " << k;
        EXPECT_LT(*used.rbegin(), runs[k].first_vertex + runs[k].vertex_count) << "run " << k;
    }
}

}  // namespace
}  // namespace qv::terrain::clipmap
