#include "geo/gis/nodata_values.hpp"

#include <string>

namespace qv::gis {

NodataPerBand uniform_nodata(std::optional<double> value, std::size_t band_count) {
    return NodataPerBand(band_count, value);
}

GisResult<NodataPerBand> per_band_nodata(NodataPerBand values, std::size_t band_count) {
    if (values.size() != band_count) {
        return fail(GisError::invalid_nodata("nodata length " + std::to_string(values.size()) +
                                             " does not match band count " + std::to_string(band_count)));
    }
    return values;
}

GisError unsupported_nodata_form() { return GisError::invalid_nodata("nodata must be a scalar or per-band list"); }

}  // namespace qv::gis
