#include "terrain/cache/cache_report.hpp"

namespace qv::terrain::cache {

TerrainCacheReport TerrainCacheReport::from_graph(repro::render_cache::CacheReport graph,
                                                  std::uint64_t command_submissions) {
    TerrainCacheReport out;
    out.hits = std::move(graph.hits);
    out.misses = std::move(graph.misses);
    out.bytes_read = graph.bytes_read;
    out.bytes_written = graph.bytes_written;
    out.wall_ms_saved = graph.wall_ms_saved;
    out.graph_command_submissions = command_submissions;
    return out;
}

double TerrainCacheReport::hit_rate() const noexcept {
    const std::size_t total = hits.size() + misses.size();
    return total == 0 ? 0.0 : static_cast<double>(hits.size()) / static_cast<double>(total);
}

}  // namespace qv::terrain::cache
