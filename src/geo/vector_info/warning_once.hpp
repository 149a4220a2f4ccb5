// The vector operations' rule for warnings: each code at most once per
// list, the first occurrence kept, so a problem met on every feature is
// reported once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geo/gis/raster_warning.hpp"

namespace qv::geo::vector_info {

// Appends (code, message, field) unless a warning with the same code is
// already in the list, whatever its message or field.
void warning_once(std::vector<gis::RasterWarning>& warnings, std::string_view code, std::string message,
                  std::optional<std::string_view> field);

}  // namespace qv::geo::vector_info
