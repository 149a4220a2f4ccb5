// The scatter batches of TerrainRenderer.set_scatter_batches from their
// Python dictionaries, and the scatter statistics and memory report as
// dictionaries.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "terrain/scatter/gpu/scatter_batch.hpp"
#include "terrain/scatter/batch_config.hpp"
#include "terrain/scatter/frame_stats.hpp"

namespace qv::py::terrain {

namespace pyb = pybind11;

// Reads every batch, key by key in a fixed order, and raises RuntimeError
// with the first refusal ("batch 0: invalid 'color': TypeError: ...").
std::vector<qv::terrain::scatter::TerrainScatterUploadBatch> read_scatter_batches(const pyb::handle& batches);

pyb::dict scatter_stats_dict(const qv::terrain::scatter::ScatterFrameStats& stats);
pyb::dict scatter_memory_report_dict(const qv::terrain::scatter::ScatterMemoryReport& report);

}  // namespace qv::py::terrain
