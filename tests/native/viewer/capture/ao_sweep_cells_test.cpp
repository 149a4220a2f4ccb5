// The sweep's nine settings, laid out as the capture lays them out.
#include "viewer/capture/ao_sweep_cells.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "viewer/capture/tile_layout.hpp"

namespace qv::viewer::capture {
namespace {

TEST(AoSweepCells, RowsAreTheRadiiAndColumnsTheIntensities) {
    constexpr auto cells = ao_sweep_cells();
    // One-pixel tiles whose red byte is the cell's number.
    std::vector<std::vector<std::uint8_t>> tiles;
    for (std::uint8_t k = 0; k < cells.size(); ++k) tiles.push_back({k, 0, 0, 255});
    auto grid = compose_tiles(tiles, 1, 1, 3, 3);
    ASSERT_TRUE(grid.ok());
    const float radii[] = {0.3f, 0.5f, 0.8f};
    const float intensities[] = {0.5f, 1.0f, 1.5f};
    for (std::uint32_t row = 0; row < 3; ++row)
        for (std::uint32_t column = 0; column < 3; ++column) {
            const std::uint8_t k = grid->pixels[(row * 3 + column) * 4];
            EXPECT_EQ(cells[k].radius, radii[row]) << row << "," << column;
            EXPECT_EQ(cells[k].intensity, intensities[column]) << row << "," << column;
        }
    // The last cell is what the sweep leaves behind.
    EXPECT_EQ(cells.back().radius, 0.8f);
    EXPECT_EQ(cells.back().intensity, 1.5f);
}

}  // namespace
}  // namespace qv::viewer::capture
