// The raster arguments of the geospatial functions, from their Python forms
// to the raster model's values, and raster arrays back to NumPy. Each reader
// tries its forms in a fixed order and raises one error: the raster model's
// own refusal as its GisError, or the interpreter's conversion error where a
// form is recognised but its contents do not convert.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/crs/crs_inspection.hpp"
#include "geo/gis/nodata_values.hpp"
#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/resample_target.hpp"
#include "py/arguments.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// The interpreter's float conversion (ints, bools and objects with a float
// or index conversion too), or nothing with its error cleared.
std::optional<double> float_or_nothing(const pyb::handle& value);

// None; one number for every band; or a sequence (not a str) of None or
// numbers, one per band.
geo::gis::NodataPerBand extract_nodata(const pyb::handle& value, std::size_t band_count);

struct BoundsArgument {
    geo::gis::Bounds bounds;
    std::optional<geo::crs::CrsSpec> crs;
};
// A tuple (left, bottom, right, top), or a dict with "bounds" and
// optionally "crs" (which must then name a CRS). The bounds are checked
// finite and ordered.
BoundsArgument extract_bounds_arg(const pyb::handle& value);

// The values of a NumPy array of exactly T's dtype (no casting; other
// dtypes, lists and scalars raise the binding layer's TypeError), in any
// memory layout, copied in logical row-major order, with its shape. A
// zero-dimensional array gives one value and an empty shape.
template <class T>
struct TypedArrayCopy {
    std::vector<T> values;
    std::vector<std::size_t> shape;
};
template <class T>
TypedArrayCopy<T> extract_typed_array(const pyb::handle& value) {
    const auto array = typed_array_argument<T>(value, "array");
    // NumPy makes the row-major copy of any other layout.
    const auto contiguous = row_major<T>(array);
    TypedArrayCopy<T> copy;
    copy.shape.assign(array.shape(), array.shape() + array.ndim());
    copy.values.assign(contiguous.data(), contiguous.data() + contiguous.size());
    return copy;
}

// A NumPy array of one of the raster dtypes in native byte order, in any
// memory layout, copied in its logical row-major order.
geo::gis::RasterArray extract_raster_array(const pyb::handle& value);
// A new (bands, height, width) array owning a copy of the pixels; one band
// stays three-dimensional.
pyb::object raster_array_to_py(const geo::gis::RasterArray& array);

// A dict with "shape" or "resolution"; a 2-tuple (a shape of two ints, a
// resolution when either is a float); or one number, a resolution.
geo::gis::ResampleTarget extract_resample_target(const pyb::handle& value);

// An AffineTransform, or a tuple of its six coefficients.
geo::gis::AffineTransform extract_affine_transform(const pyb::handle& value);

// One integer field of a window dict: a missing key is InvalidArgument
// "window dict must include 'width'", a value that is no signed 64-bit
// integer "window field 'width' must be an integer".
std::int64_t read_window_dict_i64(const pyb::handle& dict, const char* key);

// A RasterInfo's path, or a str as it is (a path object is not a text).
std::string extract_path_or_info_path(const pyb::handle& value);

struct RasterSourceArgument {
    std::string path;
    bool categorical = false;
};
// A RasterInfo, a str, or a dict with "path" and optionally "categorical"
// (a bool).
RasterSourceArgument extract_raster_source_arg(const pyb::handle& value);

// A copy of a RasterInfo's record (kind "raster"), or the metadata read
// from a str path (kind "path"), the reader's error raised.
struct RasterInfoSource {
    geo::gis::RasterInfo info;
    std::string kind;
};
RasterInfoSource extract_raster_info_source(const pyb::handle& value);

// A new bool array of the given three extents from row-major values; the
// caller makes the count match.
pyb::object bool_array_to_py_shape(const std::vector<bool>& values, std::size_t bands, std::size_t height,
                                   std::size_t width);

// The seven keys "source_kind", "missing", "wkt", "authority", "axis_order",
// "axis_order_policy", "warnings", in this order.
pyb::dict crs_inspection_to_py(const geo::crs::CrsInspection& inspection);

}  // namespace qv::py::gis
