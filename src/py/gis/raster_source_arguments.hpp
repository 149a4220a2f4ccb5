// Raster sources of the thematic functions from Python, with their nodata
// and valid-mask arguments: a path, a RasterInfo with a path, a NumPy array,
// or a dict {"array", "info"}; nodata as one number for every band or a
// list per band, checked against the array's sample type; a boolean mask of
// the raster's shape, or of one band's shape for all bands.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

#include "geo/gis/nodata_values.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/scene_domain/dem_height_system.hpp"
#include "py/gis/raster_description_arguments.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// An array together with the record that describes it, and the vertical
// datum its values are given in.
struct RasterSource {
    geo::gis::RasterArray array;
    geo::gis::RasterInfo info;
    geo::scene_domain::DemHeightSystem height_system;
};

// Tried in order: a str path, read whole; a RasterInfo, whose path is read
// (an empty one is "invalid_argument: RasterInfo source must include a
// path"); any non-dict as an array with a synthetic record; a dict with
// "array" ("invalid_argument: source dict must include array") and
// optionally "info", then checked against each other.
//
// With the SceneDomain reader: the array of a dict or of a bare object is
// any array extract_raster_array takes (its errors unchanged, "expected a
// NumPy ndarray" for a non-array), the dict's "info" is read by the
// scene-domain reader and not checked against the array, and its
// "height_system" (a str; "unspecified" when absent) is parsed. Files and
// bare arrays are of unspecified height system.
RasterSource raster_source_from_py(const pyb::handle& value,
                                   RasterInfoReader reader = RasterInfoReader::Thematic);

// A NumPy array of one of the seven raster dtypes, 2-D (one band) or 3-D.
// An object without a dtype name: "unsupported_dtype: source must be a
// supported NumPy ndarray"; another dtype: 'unsupported_dtype: unsupported
// source dtype "int64"'.
geo::gis::RasterArray extract_source_array(const pyb::handle& value);

// The record of a bare array: its shape and dtype, driver "memory", no
// nodata, path, transform or CRS.
geo::gis::RasterInfo synthetic_info(const geo::gis::RasterArray& array);

// None (the list each item's None or float; anything else is
// "invalid_nodata: nodata list values must be numeric or None").
std::vector<std::optional<double>> nodata_from_iter(const pyb::handle& list);

// The list of a source's bands: an empty one means no nodata anywhere, one
// of `band_count` entries is kept; a single entry is not spread over more
// bands (unlike the output rule of rasterisation): "invalid_nodata: nodata
// length 1 does not match band count 3".
geo::gis::NodataPerBand normalize_nodata_len(std::vector<std::optional<double>> nodata, std::size_t band_count);

// The nodata of each band of the source: the argument when given (a number
// for every band, or a list or tuple per band), else the record's; each
// value then checked against the array's dtype ("invalid_nodata: nodata
// value -1 does not fit uint8").
geo::gis::NodataPerBand nodata_or_source(const pyb::handle& nodata, const RasterSource& source);

// None or absent: no mask. A boolean NumPy array of shape (bands, rows,
// columns), or (rows, columns) repeated for every band; the flags in
// band-major order. Another shape: ShapeMismatch "shape_mismatch:
// valid_mask shape [4, 5] is not compatible with raster shape (3, 4, 6)".
std::optional<std::vector<bool>> valid_mask_from_py(const pyb::handle& value, const geo::gis::RasterArray& array);

}  // namespace qv::py::gis
