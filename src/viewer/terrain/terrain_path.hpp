// The check a DEM path passes before a terrain load is queued and again when
// it runs: the file's metadata only (never its pixels), and the footprint
// the terrain would cover in world x and z. Only north-up rasters whose
// columns run east load; a raster without a geotransform loads in pixel
// units.
#pragma once

#include <array>
#include <string_view>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::viewer::terrain {

struct TerrainFootprint {
    geo::gis::RasterInfo raster_info;
    // World x and z of the top-left corner (z grows southward: z = -y).
    std::array<double, 2> origin{0.0, 0.0};
    // Extent along x and z, both positive.
    std::array<double, 2> span{0.0, 0.0};
    // No geotransform: origin (0, 0) and one world unit per sample.
    bool pixel_units = false;
};

// NotFound for a path whose metadata cannot be read; then the local-TIFF
// path rule, open, decoder and tag errors of the GeoTIFF metadata reader
// (every integer and float sample type accepted); then, for a transform
// (a, b, c, d, e, f), InvalidTransform in this order:
// "unsupported_non_finite_transform: ...", b or d not zero
// "unsupported_rotated_or_sheared_transform: ...", a <= 0 or e >= 0
// "unsupported_axis_orientation: ...", a span component infinite or zero
// "invalid_zero_or_non_finite_span: ...", each followed by
// "path=<path> coefficients=[a, b, c, d, e, f]".
geo::gis::GisResult<TerrainFootprint> preflight_terrain_path(std::string_view path);

// Makes the viewer's terrain path hook (typed lines, remote requests) run
// preflight_terrain_path and refuse with its error's display text.
void install_terrain_path_check();

}  // namespace qv::viewer::terrain
