#include "terrain/offline/convergence_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using namespace qv::terrain::offline;

TEST(ConvergenceMetrics, FirstReadingReportsEveryDeltaAsOne) {
    TileMeanHistory history;
    const std::vector<float> lum(26 * 13, 0.5f);
    const MetricsSummary first = measure_convergence(history, lum, 26, 13, 16, 1.0f);
    EXPECT_EQ(first.mean_delta, 1.0f);
    EXPECT_EQ(first.p95_delta, 1.0f);
    EXPECT_EQ(first.max_tile_delta, 1.0f);
    EXPECT_EQ(first.converged_tile_ratio, 0.0f);
    EXPECT_EQ(history.tile_means.size(), 2u);  // 2 x 1 tiles
    // The same image again: nothing changed.
    const MetricsSummary second = measure_convergence(history, lum, 26, 13, 16, 0.5f);
    EXPECT_EQ(second.mean_delta, 0.0f);
    EXPECT_EQ(second.converged_tile_ratio, 1.0f);
    EXPECT_EQ(measure_convergence(history, lum, 26, 13, 16, 0.0f).converged_tile_ratio, 0.0f);
}

TEST(ConvergenceMetrics, EdgeTilesAverageTheTexelsThatExist) {
    std::vector<float> lum(26 * 13, 1.0f);
    for (std::uint32_t y = 0; y < 13; ++y)
        for (std::uint32_t x = 16; x < 26; ++x) lum[y * 26 + x] = 3.0f;
    EXPECT_EQ(tile_means(lum, 26, 13, 16), (std::vector<float>{1.0f, 3.0f}));
    // Tile size 0 acts as 1.
    EXPECT_EQ(tile_means(lum, 26, 13, 0).size(), 26u * 13u);
}

TEST(ConvergenceMetrics, DeltasAgainstTheHistoryMean) {
    TileMeanHistory history;
    record_reading(history, std::vector<float>{1.0f, 0.0f, 2.0f}, 8);
    record_reading(history, std::vector<float>{3.0f, 0.0f, 2.0f}, 8);
    const std::vector<float> deltas = tile_deltas(std::vector<float>{4.0f, 0.0f, 2.0f}, history, 8);
    EXPECT_FLOAT_EQ(deltas[0], 0.5f);  // |4 - 2| / 4
    EXPECT_EQ(deltas[1], 0.0f);        // both zero
    EXPECT_EQ(deltas[2], 0.0f);
    // Another tile size is not comparable.
    EXPECT_EQ(tile_deltas(std::vector<float>{4.0f, 0.0f, 2.0f}, history, 4), (std::vector<float>(3, 1.0f)));
}

TEST(ConvergenceMetrics, HistoryKeepsThreeReadingsAndTileSizeZeroIsRemembered) {
    TileMeanHistory history;
    for (int i = 0; i < 5; ++i) record_reading(history, std::vector<float>{static_cast<float>(i)}, 0);
    ASSERT_EQ(history.earlier.size(), 3u);
    EXPECT_EQ(history.earlier.front(), (std::vector<float>{2.0f}));
    EXPECT_EQ(history.last_tile_size, 0u);
    // Alternating 0 and 1 never compares.
    const std::vector<float> lum(4, 1.0f);
    EXPECT_EQ(measure_convergence(history, lum, 2, 2, 1, 10.0f).mean_delta, 1.0f);
    EXPECT_EQ(measure_convergence(history, lum, 2, 2, 0, 10.0f).mean_delta, 1.0f);
}

TEST(ConvergenceMetrics, SizeChangeComparesOnlyOnceOldEntriesAreGone) {
    TileMeanHistory history;
    const std::vector<float> lum(32 * 32, 1.0f);
    EXPECT_EQ(measure_convergence(history, lum, 32, 32, 16, 1.0f).mean_delta, 1.0f);
    std::vector<float> means;
    for (int call = 0; call < 4; ++call) means.push_back(measure_convergence(history, lum, 32, 32, 8, 1.0f).mean_delta);
    EXPECT_EQ(means, (std::vector<float>{1.0f, 1.0f, 1.0f, 0.0f}));
}

TEST(ConvergenceMetrics, PercentileIndexAndSummary) {
    EXPECT_EQ(p95_index(21), 19u);
    EXPECT_EQ(p95_index(11), 10u);
    EXPECT_EQ(p95_index(1), 0u);
    std::vector<float> deltas(21);
    std::iota(deltas.begin(), deltas.end(), 0.0f);
    std::reverse(deltas.begin(), deltas.end());
    const MetricsSummary s = summarise_deltas(deltas, 5.0f);
    EXPECT_EQ(s.p95_delta, 19.0f);
    EXPECT_EQ(s.max_tile_delta, 20.0f);
    EXPECT_EQ(s.mean_delta, 10.0f);
    EXPECT_FLOAT_EQ(s.converged_tile_ratio, 5.0f / 21.0f);
    EXPECT_EQ(summarise_deltas(deltas, std::nanf("")).converged_tile_ratio, 0.0f);
    EXPECT_EQ(summarise_deltas(deltas, -1.0f).converged_tile_ratio, 0.0f);
    const MetricsSummary none = summarise_deltas({}, 1.0f);
    EXPECT_EQ(none.mean_delta, 0.0f);
    EXPECT_EQ(none.converged_tile_ratio, 1.0f);
    // A NaN delta sorts last: the finite deltas keep their ranks.
    std::vector<float> with_nan(20);
    std::iota(with_nan.begin(), with_nan.end(), 0.0f);
    with_nan.insert(with_nan.begin() + 7, std::nanf(""));
    const MetricsSummary nan_summary = summarise_deltas(with_nan, 1.0f);
    EXPECT_EQ(nan_summary.p95_delta, 19.0f);
    EXPECT_TRUE(std::isnan(nan_summary.max_tile_delta));
}

}  // namespace
