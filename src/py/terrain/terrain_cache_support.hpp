// The Python side of a cached terrain render: the cache report as the
// dictionary the renderer's property returns.
#pragma once

#include <pybind11/pybind11.h>

#include "terrain/cache/cache_report.hpp"

namespace qv::py::terrain {

namespace pyb = pybind11;

// Keys "hits", "misses", "bytes_read", "bytes_written", "wall_ms_saved",
// "hit_rate", "graph_command_submissions", in this order.
pyb::dict cache_report_dict(const qv::terrain::cache::TerrainCacheReport& report);

}  // namespace qv::py::terrain
