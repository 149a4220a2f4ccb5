// The description of a thematic result: the source's record with the
// output's shape, sample type and nodata, and everything else (path, driver,
// CRS, transform, warnings) kept, so a result still says where it lies.
#pragma once

#include "geo/gis/nodata_values.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::gis::thematic {

// Width, height and band count from `output`, its dtype's name for every
// band, and `nodata` as the per-band nodata.
RasterInfo output_info(const RasterInfo& source, const RasterArray& output, NodataPerBand nodata);

}  // namespace qv::gis::thematic
