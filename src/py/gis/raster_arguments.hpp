// The raster arguments of the geospatial functions, from their Python forms
// to the raster model's values, and raster arrays back to NumPy. Each reader
// tries its forms in a fixed order and raises one error: the raster model's
// own refusal as its GisError, or the interpreter's conversion error where a
// form is recognised but its contents do not convert.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/nodata_values.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/resample_target.hpp"

namespace qv::py {

namespace pyb = pybind11;

// None; one number for every band; or a sequence (not a str) of None or
// numbers, one per band.
gis::NodataPerBand extract_nodata(const pyb::handle& value, std::size_t band_count);

struct BoundsArgument {
    gis::Bounds bounds;
    std::optional<crs::CrsSpec> crs;
};
// A tuple (left, bottom, right, top), or a dict with "bounds" and
// optionally "crs" (which must then name a CRS). The bounds are checked
// finite and ordered.
BoundsArgument extract_bounds_arg(const pyb::handle& value);

// A NumPy array of one of the raster dtypes in native byte order, in any
// memory layout, copied in its logical row-major order.
gis::RasterArray extract_raster_array(const pyb::handle& value);
// A new (bands, height, width) array owning a copy of the pixels; one band
// stays three-dimensional.
pyb::object raster_array_to_py(const gis::RasterArray& array);

// A dict with "shape" or "resolution"; a 2-tuple (a shape of two ints, a
// resolution when either is a float); or one number, a resolution.
gis::ResampleTarget extract_resample_target(const pyb::handle& value);

// An AffineTransform, or a tuple of its six coefficients.
gis::AffineTransform extract_affine_transform(const pyb::handle& value);

}  // namespace qv::py
