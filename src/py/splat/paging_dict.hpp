// The paging statistics of a fused render as the Python dictionary the
// fused render functions report under their "paging" key.
#pragma once

#include <pybind11/pybind11.h>

#include "points/splat/page_service.hpp"

namespace qv::py::splat {

// "miss_events", "services", "loads", "evictions", "resident_pages",
// "peak_resident_pages", "deferred_pages", "pool_bytes", "index_bytes", in
// that order, every value an int.
pybind11::dict paging_dict(const points::splat::PagingStats& stats);

}  // namespace qv::py::splat
