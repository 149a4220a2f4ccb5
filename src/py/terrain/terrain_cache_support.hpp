// The Python side of a cached terrain render: the settings object turned
// into its canonical JSON records by the package's functions, and the cache
// report as the dictionary the renderer's property returns.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "terrain/cache/cache_report.hpp"

namespace qv::py::terrain {

namespace pyb = pybind11;

struct SettingsJsonRecords {
    std::vector<std::uint8_t> settings;  // the whole settings object
    std::vector<std::uint8_t> shadow;    // its shadow subset
};

// dataclasses.asdict(settings) (a dict, else TypeError), then
// quarvex._canonical_json.canonical_json_bytes of it with error_context
// "native terrain DIZUVIZUZ state", and of the entries of the shadow keys it
// has, in their order, with "native terrain DIZUVIZUZ shadow state". A
// result that is not a sequence of byte values is a TypeError; exceptions of
// the Python functions propagate unchanged.
SettingsJsonRecords settings_json_records(const pyb::handle& settings);

// Keys "hits", "misses", "bytes_read", "bytes_written", "wall_ms_saved",
// "hit_rate", "graph_command_submissions", in this order.
pyb::dict cache_report_dict(const qv::terrain::cache::TerrainCacheReport& report);

}  // namespace qv::py::terrain
