// What one prepared frame did with a scatter batch, and its sum over the
// batches of a pass.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::terrain::scatter {

struct ScatterFrameStats {
    std::vector<std::uint32_t> lod_instance_counts;  // instances drawn at each level
    std::uint32_t batch_count = 0;                   // pass totals only
    std::uint32_t rendered_batches = 0;              // pass totals only: batches with a visible instance
    std::uint32_t total_instances = 0;
    std::uint32_t visible_instances = 0;  // within the draw distance, HLOD-covered ones included
    std::uint32_t culled_instances = 0;
    std::uint32_t hlod_cluster_draws = 0;
    std::uint32_t hlod_covered_instances = 0;
    std::uint32_t effective_draws = 0;  // level draws plus cluster draws

    bool operator==(const ScatterFrameStats&) const = default;
};

// Adds one batch's record into the pass total; the per-level list grows to
// the longer of the two.
void accumulate_frame_stats(ScatterFrameStats& total, const ScatterFrameStats& batch);

}  // namespace qv::terrain::scatter
