#include "geo/thematic/thematic_output.hpp"

#include <string>

namespace qv::gis::thematic {

RasterInfo output_info(const RasterInfo& source, const RasterArray& output, NodataPerBand nodata) {
    RasterInfo info = source;
    info.width = static_cast<std::uint32_t>(output.width());
    info.height = static_cast<std::uint32_t>(output.height());
    info.band_count = static_cast<std::uint16_t>(output.bands());
    info.dtype_per_band.assign(output.bands(), std::string(dtype_name(output.dtype())));
    info.nodata_per_band = std::move(nodata);
    return info;
}

}  // namespace qv::gis::thematic
