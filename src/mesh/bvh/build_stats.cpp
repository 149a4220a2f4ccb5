/*
 * Completes the statistics from the final totals and the leaf_count already in stats, which must
 * be set before the call.
 */
#include "mesh/bvh/build_stats.hpp"

namespace qv::mesh::bvh {

void finish_build_stats(BvhBuildStats& stats, BuildClock::time_point started, std::uint32_t triangle_count,
                        std::uint32_t node_count, std::uint32_t node_bytes) {
    const auto finished = BuildClock::now();
    stats.build_time_ms =
        finished > started
            ? static_cast<float>(std::chrono::duration<double, std::milli>(finished - started).count())
            : 0.0f;
    stats.triangle_count = triangle_count;
    stats.node_count = node_count;
    // Each node is either a leaf or interior: 7 nodes with 4 leaves leave 3.
    stats.interior_count = node_count - stats.leaf_count;
    // Widened before multiplying, so the products do not wrap at 32 bits.
    stats.memory_bytes = std::uint64_t{node_count} * node_bytes + std::uint64_t{triangle_count} * 4;
    stats.mean_triangles_per_leaf =
        stats.leaf_count != 0 ? static_cast<float>(triangle_count) / static_cast<float>(stats.leaf_count) : 0.0f;
}

}  // namespace qv::mesh::bvh
