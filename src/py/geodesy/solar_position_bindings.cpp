// solar_position: the published solar position algorithm from Python. The
// date and time come as a (year, month, day, hour, minute, second) tuple;
// the solar position checks every value and its refusals arrive as
// ValueError unchanged.
#include "geo/solar/solar_position.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/geodesy/solar_time_dict.hpp"

namespace qv::py::geodesy {

namespace {

// Arguments are converted in parameter order, utc first, so a call with several bad arguments
// reports the first of them. Taking each one as a plain object leaves the conversion, and the
// argument name in its error, to double_argument.
pyb::dict solar_position(const pyb::object& utc, const pyb::object& lat, const pyb::object& lon,
                         const pyb::object& elev_m, const pyb::object& tz_offset_hours,
                         const pyb::object& delta_t_seconds, const pyb::object& pressure_mbar,
                         const pyb::object& temperature_c) {
    // utc_tuple fills in the date and time alone; the place, offsets and atmosphere are set one by
    // one below.
    auto time = geodesy::utc_tuple(utc);
    if (!time) raise_exception(PyExc_ValueError, "utc must be (year, month, day, hour, minute, second)");
    time->latitude = double_argument(lat, "lat");
    time->longitude = double_argument(lon, "lon");
    time->elevation_m = double_argument(elev_m, "elev_m");
    time->tz_offset_hours = double_argument(tz_offset_hours, "tz_offset_hours");
    time->delta_t_seconds = double_argument(delta_t_seconds, "delta_t_seconds");
    time->pressure_mbar = double_argument(pressure_mbar, "pressure_mbar");
    time->temperature_c = double_argument(temperature_c, "temperature_c");
    // Calendar ranges are judged here: a month of 13 fits the unsigned 32-bit bound of utc_tuple
    // and reaches this call.
    const geo::solar::SolarPosition p = unwrap(geo::solar::solar_position(*time));
    pyb::dict out;
    out["zenith_deg"] = p.zenith_deg;
    out["azimuth_deg"] = p.azimuth_deg;
    out["apparent_elevation_deg"] = p.apparent_elevation_deg;
    out["true_elevation_deg"] = p.true_elevation_deg;
    out["distance_au"] = p.distance_au;
    out["equation_of_time_min"] = p.equation_of_time_min;
    return out;
}

}  // namespace

void contribute_solar_position(BindingCatalog& catalog) {
    // The defaults stand twice, as signature text and as the pyb::arg values that take effect, so
    // change both together. solar_time_from_dict repeats the same 69.0, 1013.25 and 15.0 for the
    // mapping form.
    add_documented_function(
        catalog, "solar_position",
        "utc, lat, lon, elev_m=0.0, *, tz_offset_hours=0.0, delta_t_seconds=69.0, pressure_mbar=1013.25, "
        "temperature_c=15.0",
        "NREL SPA topocentric solar vector.", &solar_position, pyb::arg("utc"), pyb::arg("lat"), pyb::arg("lon"),
        pyb::arg("elev_m") = 0.0, pyb::kw_only(), pyb::arg("tz_offset_hours") = 0.0,
        pyb::arg("delta_t_seconds") = 69.0, pyb::arg("pressure_mbar") = 1013.25, pyb::arg("temperature_c") = 15.0);
}

}  // namespace qv::py::geodesy
