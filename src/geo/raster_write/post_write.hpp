// What makes a written GeoTIFF trustworthy before anyone sees it: the
// private name it is written under when it replaces a file, and the
// comparison of what the reader finds in it with what was asked for.
#pragma once

#include <filesystem>
#include <string_view>

#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/raster_write/write_options.hpp"

namespace qv::geo::raster_write {

// The sibling ".<stem>.tmp-<unique>.<extension>" of `target`, in the same
// directory: the stem is the name up to its last dot (all of it when the
// only dot leads), the extension what follows; a target without a name or
// with a stem that is not UTF-8 uses the stem "raster", and one without an
// extension (or with one that is not UTF-8) the extension "tif", so the
// reader still takes the file. No file system access.
std::filesystem::path temporary_sibling_path(const std::filesystem::path& target, std::string_view unique);

// The re-read metadata against the request, first difference reported
// (PostWriteValidationFailed, or the transform's own refusal): path (by
// components), driver, dimensions, dtypes, CRS and transform when asked for,
// nodata when any band asked for one, compression.
gis::GisResult<void> validate_post_write(const gis::RasterInfo& info, const gis::RasterArray& array,
                                         const WriteRasterOptions& options, const std::filesystem::path& written);

}  // namespace qv::geo::raster_write
