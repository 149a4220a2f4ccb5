// The report of one cached (or uncached) terrain frame: the graph's cache
// report plus the command buffers the graph passes submitted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repro/render_cache/scheduler.hpp"

namespace qv::terrain::cache {

struct TerrainCacheReport {
    std::vector<std::string> hits;    // passes restored, in execution order
    std::vector<std::string> misses;  // passes executed while a cache was in use
    std::uint64_t bytes_read = 0;
    std::uint64_t bytes_written = 0;
    double wall_ms_saved = 0.0;
    std::uint64_t graph_command_submissions = 0;

    static TerrainCacheReport from_graph(repro::render_cache::CacheReport graph, std::uint64_t command_submissions);

    // hits / (hits + misses) by count; 0 when neither list names a pass.
    double hit_rate() const noexcept;

    bool operator==(const TerrainCacheReport&) const = default;
};

}  // namespace qv::terrain::cache
