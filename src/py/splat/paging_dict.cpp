/*
 * Copies the counters of one PagingStats into a new Python dict, each under its own field name, so
 * the result is a snapshot that later paging cannot change.
 */
#include "py/splat/paging_dict.hpp"

namespace qv::py::splat {

pybind11::dict paging_dict(const points::splat::PagingStats& stats) {
    pybind11::dict out;
    out["miss_events"] = stats.miss_events;
    out["services"] = stats.services;
    out["loads"] = stats.loads;
    out["evictions"] = stats.evictions;
    out["resident_pages"] = stats.resident_pages;
    out["peak_resident_pages"] = stats.peak_resident_pages;
    out["deferred_pages"] = stats.deferred_pages;
    out["pool_bytes"] = stats.pool_bytes;
    out["index_bytes"] = stats.index_bytes;
    return out;
}

}  // namespace qv::py::splat
