// Texts of the geospatial records as Python str. Records hold UTF-8, but
// their texts can come from files (a WKT, a citation, a compression name):
// a byte that is not UTF-8 shows as U+FFFD instead of failing the getter or
// the exception conversion that reads it.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace qv::py::gis {

namespace pyb = pybind11;

pyb::str record_text(std::string_view text);

}  // namespace qv::py::gis
