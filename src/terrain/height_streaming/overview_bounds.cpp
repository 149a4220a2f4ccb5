#include "terrain/height_streaming/overview_bounds.hpp"

#include <cmath>

#include "foundation/util/number_text.hpp"

namespace qv::terrain::height_streaming {

bool overview_bounds_valid(const LonLatBounds& bounds) noexcept {
    const auto [west, south, east, north] = bounds;
    for (double value : bounds)
        if (!std::isfinite(value)) return false;
    return west >= -180.0 && east <= 180.0 && south >= -90.0 && north <= 90.0 && west < east && south < north;
}

std::string overview_bounds_text(const LonLatBounds& bounds) {
    std::string text = "(";
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (i > 0) text += ", ";
        text += foundation::util::debug_number(bounds[i]);
    }
    return text + ")";
}

std::string invalid_overview_bounds_message(const LonLatBounds& bounds) {
    return "invalid overview lon/lat bounds " + overview_bounds_text(bounds);
}

std::optional<PageTableOverview> overview_rectangle(const LonLatBounds& bounds) noexcept {
    if (!overview_bounds_valid(bounds)) return std::nullopt;
    const auto [west, south, east, north] = bounds;
    PageTableOverview overview;
    overview.u_min = static_cast<float>((west + 180.0) / 360.0);
    overview.v_min = static_cast<float>((90.0 - north) / 180.0);
    overview.u_max = static_cast<float>((east + 180.0) / 360.0);
    overview.v_max = static_cast<float>((90.0 - south) / 180.0);
    overview.valid = true;
    return overview;
}

}  // namespace qv::terrain::height_streaming
