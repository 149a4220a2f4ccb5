#include "terrain/renderer/inputs/mesh_grid_indices.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

namespace qv::terrain::renderer {
namespace {

// The grid point the terrain program places for a vertex number of a grid
// of `cells` x `cells` cells (vs_main in mesh mode): cell number / 6, corner
// number % 6.
std::pair<std::uint32_t, std::uint32_t> mesh_grid_point(std::uint32_t number, std::uint32_t cells) {
    constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> corners = {
        {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}};
    const std::uint32_t cell = number / 6;
    const auto [dx, dy] = corners[number % 6];
    return {cell % cells + dx, cell / cells + dy};
}

// Drawn through the list, the grid shows the same triangles, corner for
// corner and in the same order, as drawn unindexed.
TEST(MeshGridIndicesTest, NamesTheUnindexedDrawsPointsInItsOrder) {
    for (std::uint32_t cells : {1u, 2u, 5u, 511u}) {
        const std::vector<std::uint32_t> indices = mesh_grid_indices(cells);
        ASSERT_EQ(indices.size(), std::size_t{6} * cells * cells) << cells;
        for (std::uint32_t i = 0; i < indices.size(); ++i) {
            ASSERT_LT(indices[i], 6 * cells * cells) << cells << " " << i;
            ASSERT_EQ(mesh_grid_point(indices[i], cells), mesh_grid_point(i, cells)) << cells << " " << i;
        }
    }
    EXPECT_TRUE(mesh_grid_indices(0).empty());
}

// Each point of a row of cells goes by one number (so a vertex cache can
// reuse it), and a 256-slot cache keyed by the number modulo 256 never
// holds two corners of one triangle in one slot.
TEST(MeshGridIndicesTest, ARowOfCellsNamesEachPointOnceAndNoTriangleSharesACacheSlot) {
    const std::uint32_t cells = 511;
    const std::vector<std::uint32_t> indices = mesh_grid_indices(cells);
    const std::size_t per_row = std::size_t{6} * cells;
    for (std::size_t row = 0; row < cells; ++row) {
        const std::set<std::uint32_t> numbers(indices.begin() + row * per_row, indices.begin() + (row + 1) * per_row);
        ASSERT_EQ(numbers.size(), 2 * (cells + 1)) << "row " << row;
    }
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const std::uint32_t a = indices[t] % 256, b = indices[t + 1] % 256, c = indices[t + 2] % 256;
        ASSERT_TRUE(a != b && b != c && a != c) << "triangle " << t / 3;
    }
}

}  // namespace
}  // namespace qv::terrain::renderer
