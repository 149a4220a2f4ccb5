// What progressive offline rendering reports: the outcome of one batch of
// samples and the convergence figures of the accumulated image. Plain
// values, fixed once made.
#pragma once

#include <cstdint>

namespace qv::render::frames {

struct OfflineBatchResult {
    std::uint32_t total_samples = 0;  // samples in the session after the batch
    double batch_time_ms = 0.0;       // wall-clock time of the whole batch
};

struct OfflineMetrics {
    std::uint32_t total_samples = 0;
    float mean_delta = 0.0f;
    float p95_delta = 0.0f;
    float max_tile_delta = 0.0f;
    float converged_tile_ratio = 0.0f;
};

}  // namespace qv::render::frames
