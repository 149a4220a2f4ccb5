// Raster descriptions from Python: a RasterInfo object or a dict of its
// fields, read key by key in a fixed order so that the first bad key is the
// one reported. Two readers share the rules: the one for the sources of the
// thematic functions, which stores what it is given, and the one for the
// targets of rasterisation, which derives bounds and resolution from the
// transform and takes no warnings. The small dict readers and the shape
// checks of a description against its array live here too.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

enum class RasterInfoReader {
    // Key order width, height, band_count, path, driver, dtype_per_band,
    // nodata_per_band, crs_wkt, crs_authority, transform, bounds,
    // resolution, warnings; "band_count": None is one band.
    Thematic,
    // Key order width, height, band_count, transform, dtype_per_band,
    // nodata_per_band, path, driver, crs_wkt, crs_authority, bounds,
    // resolution; "band_count": None is refused; absent bounds and
    // resolution come from the transform; warnings are not read.
    Rasterisation,
    // The sources and targets of the scene-preparation functions. Key order
    // width, height, band_count, path, driver, dtype_per_band, crs_wkt,
    // crs_authority, transform, bounds, resolution, nodata_per_band,
    // height_system; "band_count", "path", "driver" and the optional fields
    // None are their defaults, any other value must have the field's type
    // (a str, a tuple of exactly the field's length: ValueError for another
    // length); one "float32" dtype per band when absent; "height_system" one
    // of the four names ('invalid_argument: unsupported height_system
    // "Ellipsoidal"'); warnings are not read.
    SceneDomain,
};

// A copy of a RasterInfo object's record, or the record a dict describes:
// "width" and "height" required, "band_count" 1 when absent, "path" empty
// and "driver" "memory" when absent or not a str, one "uint8" dtype and no
// nodata per band when absent, georeferenced with a transform and a CRS
// field. Nothing is cross-checked. Anything else: InvalidArgument
// "invalid_argument: raster info must be RasterInfo or dict". (The
// scene-domain reader's own defaults are described with it above.)
geo::gis::RasterInfo raster_info_from_py(const pyb::handle& value, RasterInfoReader reader);

// Thematic: band count, height and width must equal the array's (ShapeMismatch
// "shape_mismatch: source info shape (2, 3, 4) does not match array shape
// (1, 3, 4)"). Rasterisation: width and height only ("... source info shape
// 4x3 does not match array shape 5x3"). SceneDomain: nothing is checked
// (each scene function decides what of the record it uses).
void validate_info_shape(const geo::gis::RasterInfo& info, const geo::gis::RasterArray& array, RasterInfoReader reader);

// The dict's value as an unsigned 32-bit integer; an absent key is
// InvalidArgument "invalid_argument: raster info missing width".
std::uint32_t required_u32(const pyb::handle& dict, const char* key);
// None or a null handle (an absent key) give nothing; otherwise a str.
std::optional<std::string> optional_string(const pyb::handle& value, const char* name);
// None or absent give nothing; otherwise a tuple (not a list) of exactly
// that many numbers.
std::optional<std::array<double, 2>> optional_tuple2(const pyb::handle& value, const char* name);
std::optional<std::array<double, 4>> optional_tuple4(const pyb::handle& value, const char* name);
std::optional<std::array<double, 6>> optional_tuple6(const pyb::handle& value, const char* name);

// The "warnings" of a description: anything but a list gives none; items
// that are not dicts, and dicts whose "code" is absent or None, are skipped;
// "code", "message" and "field" must otherwise be str (message empty and
// field none when absent or None).
std::vector<geo::gis::RasterWarning> warnings_from_py(const pyb::handle& value);

}  // namespace qv::py::gis
