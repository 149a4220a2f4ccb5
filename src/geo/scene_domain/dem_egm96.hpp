// Orthometric heights above the EGM96 geoid turned into ellipsoidal heights
// above WGS 84 over a raster's first band: the geoid undulation at each
// pixel centre is added to its sample. The centres are placed either from
// EPSG:4326 bounds, or through the raster's affine transform and one of the
// built-in projected CRSs; a raster the engine cannot place is refused, as
// converting with a guessed position would silently give wrong heights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::scene_domain {

// EPSG codes of the projected CRSs whose pixel centres the conversion can
// place: 2154, 3395, 3857, 5041, 5042, 5070 and the WGS 84 UTM zones.
bool is_egm96_projected_code(std::uint32_t code) noexcept;

// Adds the undulation to the first rows x cols samples of `samples` (the
// first band, row-major, row 0 at the top), in place; NaN samples stay NaN
// and samples equal to `nodata` keep that value, so that they still read as
// missing afterwards.
// The CRS is read from info's authority: EPSG 4326 needs bounds
// ("invalid_argument: orthometric_egm96 DEM requires EPSG:4326 bounds");
// a built-in projected code needs a transform the engine accepts and a pair
// with EPSG:4326 it can transform; anything else is "invalid_argument:
// orthometric_egm96 DEM requires EPSG:4326 or a built-in projected CRS with
// an affine transform". Returns the datum warnings of the projected CRS's
// way to WGS 84 (none for EPSG:4326).
gis::GisResult<std::vector<gis::RasterWarning>> add_egm96_undulation(std::span<double> samples, std::size_t rows,
                                                                     std::size_t cols, const gis::RasterInfo& info,
                                                                     std::optional<double> nodata);

}  // namespace qv::geo::scene_domain
