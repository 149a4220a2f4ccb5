// The summary every page-store writing function returns to Python.
#pragma once

#include <pybind11/pybind11.h>

#include "points/splat/page_store.hpp"

namespace qv::py::splat {

// {"page_count", "logical_primitives", "payload_bytes", "file_bytes"}.
inline pybind11::dict page_store_summary_py(const points::splat::PageStoreSummary& summary) {
    pybind11::dict out;
    out["page_count"] = summary.page_count;
    out["logical_primitives"] = summary.primitive_count;
    out["payload_bytes"] = summary.payload_bytes;
    out["file_bytes"] = summary.file_bytes;
    return out;
}

}  // namespace qv::py::splat
