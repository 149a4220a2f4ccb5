// The Python GlobeMetrics class: a read-only view of one copy of a published
// descent record. Only the globe scene makes these objects.
#pragma once

#include <pybind11/pybind11.h>

#include "terrain/globe_scene/globe_metrics.hpp"

namespace qv::py::globe {

namespace pyb = pybind11;

pyb::object globe_metrics_type(pyb::module_& m);
// A new Python object holding its own copy of the record.
pyb::object globe_metrics_object(const qv::terrain::globe_scene::GlobeMetrics& metrics);

}  // namespace qv::py::globe
