#include "py/terrain/terrain_cache_support.hpp"

namespace qv::py::terrain {

pyb::dict cache_report_dict(const qv::terrain::cache::TerrainCacheReport& report) {
    pyb::dict d;
    pyb::list hits, misses;
    for (const auto& name : report.hits) hits.append(name);
    for (const auto& name : report.misses) misses.append(name);
    d["hits"] = hits;
    d["misses"] = misses;
    d["bytes_read"] = report.bytes_read;
    d["bytes_written"] = report.bytes_written;
    d["wall_ms_saved"] = report.wall_ms_saved;
    d["hit_rate"] = report.hit_rate();
    d["graph_command_submissions"] = report.graph_command_submissions;
    return d;
}

}  // namespace qv::py::terrain
