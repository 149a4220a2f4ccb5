// How much a progressive image still changes: tile means of its
// quarter-resolution luminance, compared with the mean of the same tile over
// up to three earlier readings, summarised as mean, 95th percentile and
// maximum relative change and the share of tiles below a target.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::terrain::offline {

inline constexpr std::size_t kTileHistoryDepth = 3;

// The per-session record of earlier readings.
struct TileMeanHistory {
    std::vector<float> tile_means;                   // the latest reading
    std::vector<std::vector<float>> earlier;         // oldest first, at most three
    std::uint32_t last_tile_size = 0;                // 0 before the first reading
};

struct MetricsSummary {
    float mean_delta = 0.0f;
    float p95_delta = 0.0f;
    float max_tile_delta = 0.0f;
    float converged_tile_ratio = 1.0f;
};

// Tiles of max(tile_size, 1) texels per side over the width x height values
// (row-major), numbered row by row; edge tiles cover the texels that exist.
std::vector<float> tile_means(std::span<const float> luminance, std::uint32_t width, std::uint32_t height,
                              std::uint32_t tile_size);

// The relative change of each tile against the history's mean of it; every
// delta is 1.0 when the history cannot be compared (first reading, another
// tile size, an entry of another tile count).
std::vector<float> tile_deltas(std::span<const float> means, const TileMeanHistory& history, std::uint32_t tile_size);

// Records the reading: latest means, appended to the history (the oldest
// dropped past three), and the tile size as asked (0 stays 0).
void record_reading(TileMeanHistory& history, std::span<const float> means, std::uint32_t tile_size);

// The summary of the deltas; a NaN or negative target converges nothing.
// Without tiles: zeros and a ratio of 1.
MetricsSummary summarise_deltas(std::span<const float> deltas, float target_variance);

// The index of the 95th percentile among n sorted values:
// round((n - 1) x 0.95) with the product in single precision, halves away
// from zero.
std::size_t p95_index(std::size_t n) noexcept;

// One metrics reading: tile means, deltas against the history, the history
// updated, and the summary.
MetricsSummary measure_convergence(TileMeanHistory& history, std::span<const float> luminance, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t tile_size, float target_variance);

}  // namespace qv::terrain::offline
