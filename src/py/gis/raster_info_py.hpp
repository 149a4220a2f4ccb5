// RasterInfo in its two Python forms: an instance of the read-only class
// RasterInfo, and the dict of 18 keys that result dicts carry. Every getter
// builds new objects, so changing a returned list leaves the record as it is.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// A new RasterInfo instance that owns the record.
pyb::object raster_info_to_py(geo::gis::RasterInfo info);
// The dict form: "path", "driver", "width", "height", "band_count",
// "dtype_per_band", "crs_wkt", "crs_authority", "transform", "bounds",
// "resolution", "nodata_per_band", "block_size", "tiling", "compression",
// "is_georeferenced", "height_system", "warnings", in this order; absent
// values are None.
pyb::dict raster_info_to_py_dict(const geo::gis::RasterInfo& info);
// One dict per warning, keys "code", "message" and "field" (None when the
// warning names no field).
pyb::list warnings_to_py(const std::vector<geo::gis::RasterWarning>& warnings);

}  // namespace qv::py::gis
