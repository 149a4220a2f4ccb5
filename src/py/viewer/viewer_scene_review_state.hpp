// Test builds only: what the viewer's last successful scene-review
// re-application installed, as its registry records it.
#pragma once

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/pybind11.h>

#include "viewer/core/viewer.hpp"

namespace qv::py::viewer {

namespace pyb = pybind11;

// {"raster": [...], "vector": [...], "labels": [...]}: the applied ids.
pyb::dict applied_review_ids(const qv::viewer::Viewer& viewer);

}  // namespace qv::py::viewer

#endif
