// The raster side of a burn: the target grid a raster description lays out,
// the agreement of the vector source's CRS with it, and the description of
// the one-band output.
#pragma once

#include <cstddef>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/nodata_values.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/rasterize/rasterize_options.hpp"

namespace qv::geo::rasterize {

// Checked in this order: "invalid_argument: target width and height must be
// positive", "missing_transform: raster has no affine transform", the
// transform's own refusal, "missing_crs: target raster has no CRS metadata",
// the bounds' refusal.
gis::GisResult<TargetGrid> target_grid(const gis::RasterInfo& info);

// Equivalent CRSs pass; otherwise CrsMismatch "crs_mismatch: source CRS
// EPSG:4326 does not match target CRS EPSG:3857" with both canonical labels.
gis::GisResult<void> require_same_crs(const geo::crs::CrsSpec& source, const geo::crs::CrsSpec& target);

// Exactly `band_count` entries: none for an empty list, a single entry
// repeated, or a list of that length as it is; any other length is
// InvalidNodata "invalid_nodata: nodata length 3 does not match band count 1".
gis::GisResult<gis::NodataPerBand> normalize_nodata_len(gis::NodataPerBand nodata, std::size_t band_count);

// The info as a one-band raster of `dtype` with this nodata: bounds and
// resolution recomputed from the transform, georeferenced when it names a
// CRS; every other field kept.
gis::GisResult<gis::RasterInfo> output_info(const gis::RasterInfo& info, gis::DType dtype, const gis::NodataPerBand& nodata);

}  // namespace qv::geo::rasterize
