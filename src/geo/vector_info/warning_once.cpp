/*
 * Searches the list from the front for the code before appending, so each call costs time in
 * proportion to the list's length.
 */
#include "geo/vector_info/warning_once.hpp"

#include <algorithm>

namespace qv::geo::vector_info {

void warning_once(std::vector<gis::RasterWarning>& warnings, std::string_view code, std::string message,
                  std::optional<std::string_view> field) {
    const bool present =
        std::any_of(warnings.begin(), warnings.end(), [&](const gis::RasterWarning& w) { return w.code == code; });
    if (!present) warnings.emplace_back(code, std::move(message), field);
}

}  // namespace qv::geo::vector_info
