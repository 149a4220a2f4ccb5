// An instant and a place taken from outside (Python callers, the viewer's
// observation command), checked before any astronomy runs: the date first,
// then the observer.
#pragma once

#include <cstdint>

#include "geo/astro/astro_error.hpp"
#include "geo/astro/observer.hpp"
#include "geo/astro/utc_date_time.hpp"

namespace qv::geo::astro {

// Finite latitude within ±90°, finite longitude within ±180°, finite height;
// anything else is InvalidObserver.
AstroResult<Observer> checked_observer(double latitude_deg, double longitude_deg, double height_m);

struct ObservationInputs {
    UtcDateTime utc;
    Observer observer;
};

// UtcDateTime::create, then checked_observer; the first error decides, so an
// invalid date is reported even when the observer is invalid too.
AstroResult<ObservationInputs> observation_inputs(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                                  std::uint8_t hour, std::uint8_t minute, double second,
                                                  double latitude_deg, double longitude_deg, double height_m);

}  // namespace qv::geo::astro
