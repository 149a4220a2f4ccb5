#include "terrain/scatter/frame_stats.hpp"

namespace qv::terrain::scatter {

void accumulate_frame_stats(ScatterFrameStats& total, const ScatterFrameStats& batch) {
    total.batch_count += 1;
    if (batch.visible_instances != 0) total.rendered_batches += 1;
    total.total_instances += batch.total_instances;
    total.visible_instances += batch.visible_instances;
    total.culled_instances += batch.culled_instances;
    total.hlod_cluster_draws += batch.hlod_cluster_draws;
    total.hlod_covered_instances += batch.hlod_covered_instances;
    total.effective_draws += batch.effective_draws;
    if (total.lod_instance_counts.size() < batch.lod_instance_counts.size())
        total.lod_instance_counts.resize(batch.lod_instance_counts.size(), 0);
    for (std::size_t i = 0; i < batch.lod_instance_counts.size(); ++i)
        total.lod_instance_counts[i] += batch.lod_instance_counts[i];
}

}  // namespace qv::terrain::scatter
