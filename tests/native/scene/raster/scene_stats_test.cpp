// The scene's memory estimate and readback row sizes.
#include "scene/raster/scene_stats.hpp"

#include <gtest/gtest.h>

namespace qv::scene {
namespace {

// Adds up the estimate by hand: 12 bytes a pixel, 16 a vertex and 24 a cell, then 8 a pixel for a
// second target when it has a size. Four samples add 12 bytes per pixel and sample, and the flag 4
// more.
TEST(SceneStatsTest, MemoryEstimateCountsTargetsSamplesDepthAndMesh) {
    struct Case {
        MemoryInputs in;
        std::uint64_t bytes;
    };
    // 100 x 50 = 5000 pixels; grid 2: 4 vertices, 1 cell.
    const std::uint64_t base = 4 * 5000 + 8 * 5000 + 16 * 4 + 24;
    for (const Case& c : {Case{{100, 50, 1, false, 0, 0, 2}, base},
                          Case{{100, 50, 1, false, 100, 50, 2}, base + 8 * 5000},
                          Case{{100, 50, 4, false, 0, 0, 2}, base + 12 * 5000 * 4},
                          Case{{100, 50, 4, true, 0, 0, 2}, base + 12 * 5000 * 4 + 4 * 5000 * 4},
                          Case{{100, 50, 1, false, 0, 0, 128},
                               4 * 5000 + 8 * 5000 + 16 * 128 * 128 + 24 * 127 * 127}}) {
        EXPECT_EQ(memory_estimate_bytes(c.in), c.bytes);
    }
    // 60088 for the base plus 40000; divided by 1048576 that is 0.095451 MiB.
    EXPECT_EQ(memory_estimate_bytes({100, 50, 1, false, 100, 50, 2}), 100088u);
    EXPECT_NEAR(bytes_to_mib(100088), 0.095451, 1e-6);
}

}  // namespace
}  // namespace qv::scene
