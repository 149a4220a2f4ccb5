/*
 * Brings the scalar and per-band forms of nodata to one list with an entry per band, and compares
 * entries by which samples they mark.
 */
#include "geo/gis/nodata_values.hpp"

#include <cmath>
#include <string>

namespace qv::geo::gis {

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

bool same_nodata(const std::optional<double>& a, const std::optional<double>& b) noexcept {
    if (!a || !b) return !a && !b;
    // NaN is unequal to itself under ==, so two NaN entries would otherwise count as different.
    if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
    return *a == *b;
}

// Comparing with the first entry is enough, since same_nodata is transitive. Lists of zero or one
// entry skip the loop and give false.
bool nodata_values_differ(const NodataPerBand& nodata) noexcept {
    for (std::size_t i = 1; i < nodata.size(); ++i) {
        if (!same_nodata(nodata[0], nodata[i])) return true;
    }
    return false;
}

}  // namespace qv::geo::gis
