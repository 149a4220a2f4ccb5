/*
 * Turns raw numbers into a typed instant and place, or into the error of the first check that
 * fails.
 */
#include "geo/astro/observation_inputs.hpp"

#include <cmath>

namespace qv::geo::astro {

AstroResult<Observer> checked_observer(double latitude_deg, double longitude_deg, double height_m) {
    // Both limits are inclusive, so a pole and ±180° pass, while a longitude of 270° is rejected
    // rather than wrapped to −90°. Height has no range, only the demand that it be finite.
    const bool valid = std::isfinite(latitude_deg) && std::abs(latitude_deg) <= 90.0 &&
                       std::isfinite(longitude_deg) && std::abs(longitude_deg) <= 180.0 && std::isfinite(height_m);
    if (!valid) return unexpected(AstroError::invalid_observer());
    return Observer{latitude_deg, longitude_deg, height_m};
}

AstroResult<ObservationInputs> observation_inputs(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                                  std::uint8_t hour, std::uint8_t minute, double second,
                                                  double latitude_deg, double longitude_deg, double height_m) {
    // Returning here before the observer is looked at is what gives the date's error priority.
    const auto utc = UtcDateTime::create(year, month, day, hour, minute, second);
    if (!utc) return unexpected(utc.error());
    const auto observer = checked_observer(latitude_deg, longitude_deg, height_m);
    if (!observer) return unexpected(observer.error());
    return ObservationInputs{*utc, *observer};
}

}  // namespace qv::geo::astro
