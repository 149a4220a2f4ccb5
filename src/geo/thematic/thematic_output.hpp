// The description of a thematic result: the source's record with the
// output's shape, sample type and nodata, and everything else (path, driver,
// CRS, transform, warnings) kept, so a result still says where it lies.
#pragma once

#include "geo/gis/nodata_values.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::thematic {

// Width, height and band count from `output`, its dtype's name for every
// band, and `nodata` as the per-band nodata.
gis::RasterInfo output_info(const gis::RasterInfo& source, const gis::RasterArray& output, gis::NodataPerBand nodata);

}  // namespace qv::geo::thematic
