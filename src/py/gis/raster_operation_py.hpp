// The dict form of a resampling, alignment or reprojection result and the
// method argument, shared by the warp and reprojection functions.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/resampling_method.hpp"
#include "geo/warp/operation_result.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// "array" (bands, height, width) in the result's dtype, "info" (the
// metadata dict), "resampling" (the method's name), "diagnostics" (warning
// dicts), in this order.
pyb::dict raster_operation_to_py(const geo::warp::RasterOperationResult& result);

// The method a converted str names; None or an absent argument is the empty
// text, which is refused: every operation must name its method.
geo::gis::ResamplingMethod resampling_method_argument(const std::optional<std::string>& text);

// The six coefficients (a, b, c, d, e, f) as a tuple.
pyb::tuple transform_to_py_tuple(const geo::gis::AffineTransform& transform);

}  // namespace qv::py::gis
