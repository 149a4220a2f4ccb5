// The texts of a Python list or tuple, for the vector functions that take a
// sequence of names ("by", "suffixes").
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

#include "geo/gis/gis_error.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// The items in order, each a str; the first that is not ends the read with
// InvalidArgument "invalid_argument: {name} must contain only strings". An
// empty sequence gives an empty list (whether that is allowed is the
// caller's decision).
geo::gis::GisResult<std::vector<std::string>> strings_from_iter(const pyb::list& items, std::string_view name);
geo::gis::GisResult<std::vector<std::string>> strings_from_iter(const pyb::tuple& items, std::string_view name);

}  // namespace qv::py::gis
