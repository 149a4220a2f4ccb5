/*
 * Judges by spelling alone, without touching the disk.
 */
#include "geo/crs/crs_source_text.hpp"

#include <array>
#include <string>

#include "foundation/util/unicode_text.hpp"

namespace qv::geo::crs {

bool looks_like_path(std::string_view text) {
    if (text.empty()) return false;
    // A WKT holding "WGS 84 / UTM zone 33N" answers true here too, so a true result does not rule
    // out a CRS.
    if (text.find_first_of("/\\") != std::string_view::npos) return true;
    static constexpr std::array<std::string_view, 6> kSuffixes = {".tif", ".tiff", ".geotiff", ".gpkg", ".geojson",
                                                                  ".shp"};
    const std::string folded = foundation::util::ascii_lower(text);
    for (std::string_view suffix : kSuffixes) {
        if (std::string_view(folded).ends_with(suffix)) return true;
    }
    return false;
}

}  // namespace qv::geo::crs
