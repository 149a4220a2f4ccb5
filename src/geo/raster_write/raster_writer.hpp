// The one entry of the GeoTIFF writer: a raster array and its options to a
// file that has been read back and checked before it carries its final
// name. Without overwrite the file is created exclusively (a file or link
// that appears at the path meanwhile is AlreadyExists, never truncated or
// followed); with overwrite it is written under a private name beside the
// target, made exclusively and never through a link, and one rename puts it
// in the target's place. Only files this call created are ever removed.
#pragma once

#include <filesystem>

#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/raster_write/write_options.hpp"

namespace qv::geo::raster_write {

// The checks (driver, output path, template, nodata, layout) run before any
// file is touched. A failure while writing or verifying the new file removes
// it and leaves an existing target as it was; only when the replaced
// target fails its second read-back does the error come with the new file
// in place. Returns the metadata read back from the target.
gis::GisResult<gis::RasterInfo> write_raster(const std::filesystem::path& path, gis::RasterArray array,
                                             WriteRasterOptions options);

}  // namespace qv::geo::raster_write
