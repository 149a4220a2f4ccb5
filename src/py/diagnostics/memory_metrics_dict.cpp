/*
 * Copies one memory snapshot into a new Python dict, key by key, in an order Python callers can
 * see because dicts keep insertion order. The extent only inserts extra keys, so the shared keys
 * keep the same relative order in both forms. It creates Python objects throughout, so the caller
 * must hold the interpreter lock.
 */
#include "py/diagnostics/memory_metrics_dict.hpp"

#include <string>

namespace qv::py::diagnostics {

namespace pyb = pybind11;

namespace {

std::string family_key(std::string_view prefix, foundation::memory::ResidentFamily family) {
    return std::string(prefix) + std::string(foundation::memory::family_name(family));
}

}  // namespace

pyb::dict memory_metrics_dict(const foundation::memory::MemoryMetrics& m, MetricsExtent extent) {
    const bool extended = extent == MetricsExtent::WithPeaksAndPolicy;
    pyb::dict d;
    d["buffer_count"] = m.buffer_count;
    d["texture_count"] = m.texture_count;
    d["buffer_bytes"] = m.buffer_bytes;
    d["texture_bytes"] = m.texture_bytes;
    d["host_visible_bytes"] = m.host_visible_bytes;
    d["total_bytes"] = m.total_bytes;
    if (extended) {
        d["peak_host_visible_bytes"] = m.peak_host_visible_bytes;
        d["peak_total_bytes"] = m.peak_total_bytes;
    }
    d["limit_bytes"] = m.limit_bytes;
    d["within_budget"] = m.within_budget;
    d["utilization_ratio"] = m.utilization_ratio;
    d["resident_tiles"] = m.resident_tiles;
    d["resident_tile_bytes"] = m.resident_tile_bytes;
    for (foundation::memory::ResidentFamily family : foundation::memory::kResidentFamilies) {
        // The enumerator's value is the array index, so the family list and the array must stay in
        // step.
        const foundation::memory::ResidentCount& count = m.resident_by_family[static_cast<std::size_t>(family)];
        // The name is built at run time, so it is wrapped as a Python str to serve as a key.
        d[pyb::str(family_key("resident_tiles_", family))] = count.tiles;
        d[pyb::str(family_key("resident_bytes_", family))] = count.bytes;
    }
    d["staging_bytes_in_flight"] = m.staging_bytes_in_flight;
    d["staging_ring_count"] = m.staging_ring_count;
    d["staging_buffer_size"] = m.staging_buffer_size;
    d["staging_buffer_stalls"] = m.staging_buffer_stalls;
    if (extended) d["budget_policy"] = std::string(foundation::memory::policy_name(m.budget_policy));
    return d;
}

}  // namespace qv::py::diagnostics
