// Labelling a raster with a CRS without touching coordinates or pixels:
// assignment, not reprojection. A metadata record gets new CRS fields; a
// file is read whole and rewritten in place through the writer pipeline,
// so it changes only once the rewritten file has been verified. Both
// refuse to replace a CRS that is there unless asked to, and both end their
// warnings with one saying that only metadata changed.
#pragma once

#include <filesystem>
#include <optional>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::raster_write {

// Refusals shared by both, before anything else: no CRS (MissingCrs
// "missing_crs: CRS argument is required"), and a custom projection, which
// the CRS fields of raster metadata cannot hold (InvalidCrs).
//
// A copy of `info` with the CRS fields replaced (the WKT and the authority
// record of `crs`, an earlier WKT dropped), georeferenced when it has a
// transform, without "missing_crs" warnings (nor "not_georeferenced" once
// georeferenced). CrsAlreadyExists when the record has a WKT or an
// authority record and `overwrite` is false.
gis::GisResult<gis::RasterInfo> assign_crs_to_info(const gis::RasterInfo& info, std::optional<crs::CrsSpec> crs,
                                                   bool overwrite);

// The file's pixels, transform, nodata and height system rewritten with the
// new CRS; its compression is kept when the writer can write it in that
// layout, tiling and other tags are not. The reading errors come before
// CrsAlreadyExists. Returns the metadata read back from the rewritten file.
gis::GisResult<gis::RasterInfo> assign_crs_to_file(const std::filesystem::path& path,
                                                   std::optional<crs::CrsSpec> crs, bool overwrite);

}  // namespace qv::geo::raster_write
