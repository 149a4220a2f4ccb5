/*
 * Polarity text becomes an enum value, and back, through one table indexed by the enumerator's
 * number. Both parsers share one lookup and differ in which results they refuse.
 */
#include "geo/rasterize/mask_polarity.hpp"

#include <array>

namespace qv::geo::rasterize {

namespace {

// The position here is the enumerator's value, so reordering either side alone would silently swap
// meanings: index 2 must stay both "true_outside" and TrueOutside.
constexpr std::array<std::string_view, 3> kPolarityNames = {"true_valid", "true_inside", "true_outside"};

std::optional<MaskPolarity> polarity_named(std::string_view text) {
    for (std::size_t i = 0; i < kPolarityNames.size(); ++i) {
        if (kPolarityNames[i] == text) return static_cast<MaskPolarity>(i);
    }
    return std::nullopt;
}

}  // namespace

std::string_view mask_polarity_name(MaskPolarity polarity) noexcept {
    return kPolarityNames[static_cast<std::size_t>(polarity)];
}

gis::GisResult<MaskPolarity> geometry_mask_polarity(std::string_view text) {
    const auto polarity = polarity_named(text);
    // "true_valid" is found by the lookup but refused here.
    if (!polarity || *polarity == MaskPolarity::TrueValid) {
        return gis::fail(gis::GisError::invalid_argument(
            "mask_polarity_explicit: mask_polarity must be 'true_inside' or 'true_outside'"));
    }
    return *polarity;
}

gis::GisResult<MaskPolarity> mask_raster_polarity(const std::optional<std::string>& text) {
    // Absent text and an unknown name both end as nullopt, hence one error.
    const auto polarity = text ? polarity_named(*text) : std::nullopt;
    if (!polarity) {
        return gis::fail(gis::GisError::invalid_argument(
            "mask_polarity_explicit: mask_polarity must be explicit: 'true_valid', 'true_inside', or 'true_outside'"));
    }
    return *polarity;
}

}  // namespace qv::geo::rasterize
