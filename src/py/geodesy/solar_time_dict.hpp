// Reading a solar time from Python: the (year, month, day, hour, minute,
// second) tuple of solar_position, and the "solar time" mapping the terrain
// shadow analyses take (a dict, or any object with the fields as
// attributes or items).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "geo/solar/solar_position.hpp"

namespace qv::py::geodesy {

namespace pyb = pybind11;

// The date and time fields of a SolarTime from a tuple of exactly six
// items: the year a signed 32-bit integer, month to minute unsigned 32-bit
// integers, the second a float. Nothing when the value is anything else
// (a list included); the conversion's own error is dropped, the caller
// words one message for every way of getting it wrong.
std::optional<geo::solar::SolarTime> utc_tuple(const pyb::handle& value);

// The SolarTime of a solar-time mapping. Fields: "utc" (required, a tuple
// as above), "delta_t" (when present and not None; else "delta_t_seconds";
// else 69 s), "tz_offset_hours" (0), "observer_lat" and "observer_lon"
// (required), "observer_elev_m" (0), "pressure_mbar" (1013.25),
// "temperature_c" (15). A dict is read by item; another object by
// attribute, then by item. A missing required field raises ValueError
// `solar_time is missing "key"`; a present value that is no number raises
// the float conversion's TypeError. The values are checked later, by the
// solar position itself.
geo::solar::SolarTime solar_time_from_dict(const pyb::handle& object);

}  // namespace qv::py::geodesy
