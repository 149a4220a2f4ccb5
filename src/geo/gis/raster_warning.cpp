/*
 * Filters a warning list by exact, case-sensitive code in one linear pass; no match gives an empty
 * vector.
 */
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::gis {

std::vector<RasterWarning> warnings_with_code(const std::vector<RasterWarning>& warnings, std::string_view code) {
    std::vector<RasterWarning> out;
    for (const auto& warning : warnings) {
        if (warning.code == code) out.push_back(warning);
    }
    return out;
}

}  // namespace qv::geo::gis
