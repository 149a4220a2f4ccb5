// The host memory a tile loader's tiles may take at once.
#include "terrain/height_streaming/loader_footprint.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::terrain::height_streaming {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

TEST(LoaderFootprint, HeldTilesAreTheCapacityAndOnePerWorkerAsTheSchedulerClampsThem) {
    EXPECT_EQ(loader_held_tiles(32, 4), 36u);
    EXPECT_EQ(loader_held_tiles(0, 0), 2u);    // one finished, one worker
    EXPECT_EQ(loader_held_tiles(8, 40), 24u);  // at most 16 workers
    EXPECT_EQ(loader_held_tiles(kU64Max, 4), kU64Max);
}

TEST(LoaderFootprint, PeakBytesAreHeldTilesOfTheirSideSquaredAndSaturate) {
    EXPECT_EQ(loader_peak_bytes(64, kHeightTileTexelBytes, 32, 4), 36u * 64 * 64 * 5);
    EXPECT_EQ(loader_peak_bytes(8192, kColorTileTexelBytes, 32, 4), 36ull * 8192 * 8192 * 4);
    EXPECT_EQ(loader_peak_bytes(0xFFFF'FFFFu, kHeightTileTexelBytes, 1, 1), kU64Max);
    EXPECT_EQ(loader_peak_bytes(2, kColorTileTexelBytes, kU64Max, 1), kU64Max);
}

}  // namespace
}  // namespace qv::terrain::height_streaming
