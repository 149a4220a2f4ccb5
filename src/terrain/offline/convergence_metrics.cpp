#include "terrain/offline/convergence_metrics.hpp"

#include <algorithm>
#include <cmath>

namespace qv::terrain::offline {

std::vector<float> tile_means(std::span<const float> luminance, std::uint32_t width, std::uint32_t height,
                              std::uint32_t tile_size) {
    const std::uint32_t t = std::max(tile_size, 1u);
    const std::uint32_t columns = width / t + (width % t != 0 ? 1 : 0);
    const std::uint32_t rows = height / t + (height % t != 0 ? 1 : 0);
    std::vector<float> means;
    means.reserve(std::size_t{columns} * rows);
    for (std::uint32_t tr = 0; tr < rows; ++tr) {
        for (std::uint32_t tc = 0; tc < columns; ++tc) {
            float sum = 0.0f;
            std::uint32_t count = 0;
            const std::uint32_t y_end = std::min(height, (tr + 1) * t), x_end = std::min(width, (tc + 1) * t);
            for (std::uint32_t y = tr * t; y < y_end; ++y) {
                for (std::uint32_t x = tc * t; x < x_end; ++x) {
                    // A short readback leaves its missing texels out
                    // instead of reading past it.
                    const std::size_t index = std::size_t{y} * width + x;
                    if (index >= luminance.size()) continue;
                    sum += luminance[index];
                    ++count;
                }
            }
            means.push_back(sum / static_cast<float>(count == 0 ? 1 : count));
        }
    }
    return means;
}

std::vector<float> tile_deltas(std::span<const float> means, const TileMeanHistory& history, std::uint32_t tile_size) {
    const bool comparable = tile_size == history.last_tile_size && !history.earlier.empty() &&
                            std::all_of(history.earlier.begin(), history.earlier.end(),
                                        [&](const std::vector<float>& entry) { return entry.size() == means.size(); });
    std::vector<float> deltas(means.size(), 1.0f);
    if (!comparable) return deltas;
    const float entries = static_cast<float>(history.earlier.size());
    for (std::size_t i = 0; i < means.size(); ++i) {
        float sum = -0.0f;
        for (const std::vector<float>& entry : history.earlier) sum += entry[i];
        const float m = sum / entries;
        const float x = means[i];
        // NaN operands are ignored by the max, as fmax does.
        const float d = std::fmax(std::abs(x), std::abs(m));
        const float floor = std::isnan(d) ? 1e-4f : std::max(d, 1e-4f);
        deltas[i] = std::abs(x - m) / floor;
    }
    return deltas;
}

void record_reading(TileMeanHistory& history, std::span<const float> means, std::uint32_t tile_size) {
    history.tile_means.assign(means.begin(), means.end());
    history.earlier.emplace_back(means.begin(), means.end());
    while (history.earlier.size() > kTileHistoryDepth) history.earlier.erase(history.earlier.begin());
    history.last_tile_size = tile_size;
}

std::size_t p95_index(std::size_t n) noexcept {
    if (n == 0) return 0;
    const float position = static_cast<float>(n - 1) * 0.95f;
    return static_cast<std::size_t>(std::round(position));
}

MetricsSummary summarise_deltas(std::span<const float> deltas, float target_variance) {
    MetricsSummary summary;
    const std::size_t n = deltas.size();
    if (n == 0) return summary;  // zeros, ratio 1
    float sum = -0.0f;
    for (float d : deltas) sum += d;
    summary.mean_delta = sum / static_cast<float>(n);
    // NaNs go last so the sort has a strict weak order and the finite
    // deltas keep their ranks.
    std::vector<float> sorted(deltas.begin(), deltas.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](float a, float b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    summary.p95_delta = sorted[p95_index(n)];
    summary.max_tile_delta = sorted.back();
    const float target = std::isnan(target_variance) ? 0.0f : std::max(target_variance, 0.0f);
    const auto converged = std::count_if(deltas.begin(), deltas.end(), [&](float d) { return d < target; });
    summary.converged_tile_ratio = static_cast<float>(converged) / static_cast<float>(n);
    return summary;
}

MetricsSummary measure_convergence(TileMeanHistory& history, std::span<const float> luminance, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t tile_size, float target_variance) {
    const std::vector<float> means = tile_means(luminance, width, height, tile_size);
    const std::vector<float> deltas = tile_deltas(means, history, tile_size);
    record_reading(history, means, tile_size);
    return summarise_deltas(deltas, target_variance);
}

}  // namespace qv::terrain::offline
