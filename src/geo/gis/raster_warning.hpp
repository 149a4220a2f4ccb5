// A note attached to a result that succeeded but is doubtful (no CRS, a
// rotated transform, pixels filled with nodata): operations return warnings
// beside their result, in the order they arose, instead of failing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::geo::gis {

struct RasterWarning {
    RasterWarning(std::string_view code, std::string message, std::optional<std::string_view> field = std::nullopt)
        : code(code), message(std::move(message)), field(field ? std::optional<std::string>(*field) : std::nullopt) {}

    std::string code;                  // snake_case identifier ("missing_crs")
    std::string message;               // a sentence for people
    std::optional<std::string> field;  // the result field or argument concerned; none for the whole result

    bool operator==(const RasterWarning&) const = default;
};

// Copies of the warnings whose code is `code`, in their order.
std::vector<RasterWarning> warnings_with_code(const std::vector<RasterWarning>& warnings, std::string_view code);

}  // namespace qv::geo::gis
