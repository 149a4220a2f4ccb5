// Whether a text that names no file was meant as a raster path rather than
// a CRS: a missing file should say "not found", not "not a CRS".
#pragma once

#include <string_view>

namespace qv::geo::crs {

// Not empty, and holding "/" or "\", or ending (ASCII case folded) in
// ".tif", ".tiff", ".geotiff", ".gpkg", ".geojson" or ".shp".
bool looks_like_path(std::string_view text);

}  // namespace qv::geo::crs
