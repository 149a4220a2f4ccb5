// A GisError as the Python exception its kind chooses, with the error's
// display text as the only argument: FileNotFoundError, OSError,
// FileExistsError, TypeError, RuntimeError or ValueError; a reprojection
// whose pixels failed to transform raises the module's TransformFailed with
// the failure's fields as attributes, so callers never parse the text.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

#include "geo/gis/gis_error.hpp"
#include "geo/warp/grid_budget.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// The exception to raise for the error (consumed).
pyb::object to_py_err(geo::gis::GisError error);
[[noreturn]] void raise_gis_error(geo::gis::GisError error);

// The value of a result, or its error raised.
template <class T>
T unwrap_gis(geo::gis::GisResult<T>&& result) {
    if (!result.ok()) raise_gis_error(std::move(result).error());
    return std::move(result).value();
}

// A grid past the budget raises MemoryError with its size (the grid was
// never allocated, but the caller asked for more memory than a raster
// operation may take); a GisError raises as above.
[[noreturn]] void raise_grid_error(geo::warp::GridError error);

template <class T>
T unwrap_grid(geo::warp::GridResult<T>&& result) {
    if (!result.ok()) raise_grid_error(std::move(result).error());
    return std::move(result).value();
}

}  // namespace qv::py::gis
