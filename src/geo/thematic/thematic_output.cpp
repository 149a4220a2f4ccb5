/*
 * Copies the whole source record first and then overwrites what the output array and the caller's
 * nodata decide, so a field added to RasterInfo later carries over unless it is set here.
 */
#include "geo/thematic/thematic_output.hpp"

#include <string>

namespace qv::geo::thematic {

gis::RasterInfo output_info(const gis::RasterInfo& source, const gis::RasterArray& output, gis::NodataPerBand nodata) {
    gis::RasterInfo info = source;
    info.width = static_cast<std::uint32_t>(output.width());
    info.height = static_cast<std::uint32_t>(output.height());
    info.band_count = static_cast<std::uint16_t>(output.bands());
    info.dtype_per_band.assign(output.bands(), std::string(gis::dtype_name(output.dtype())));
    info.nodata_per_band = std::move(nodata);
    return info;
}

}  // namespace qv::geo::thematic
