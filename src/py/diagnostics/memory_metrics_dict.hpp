// One snapshot of the process memory registry as a Python dict, shared by
// the module function and the renderers that report the same figures.
#pragma once

#include <pybind11/pybind11.h>

#include "foundation/memory/registry.hpp"

namespace qv::py::diagnostics {

enum class MetricsExtent {
    Core,                // the 23 counters
    WithPeaksAndPolicy,  // plus the two peaks (after "total_bytes") and "budget_policy" (last)
};

pybind11::dict memory_metrics_dict(const foundation::memory::MemoryMetrics& m, MetricsExtent extent);

}  // namespace qv::py::diagnostics
