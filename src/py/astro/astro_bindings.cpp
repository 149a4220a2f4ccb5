// The astronomy functions: apparent places of the Sun, Moon and planets, the
// Moon's phase, ΔT, sidereal time, refraction, publishing a sky observation
// for the viewer, and the self-check metrics. Astronomy errors become
// ValueError with their text, except in the metrics, where every failure
// is a RuntimeError. The interpreter's lock is held throughout: each call is
// at most a few tens of milliseconds of arithmetic.
#include <cstdint>
#include <string>

#include "geo/astro/body_position.hpp"
#include "geo/astro/moon_phase.hpp"
#include "geo/astro/observation_inputs.hpp"
#include "geo/astro/refraction.hpp"
#include "geo/astro/set_observation.hpp"
#include "geo/astro/sidereal_time.hpp"
#include "geo/astro/time_scales.hpp"
#include "geo/astro/validation_metrics.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::astro {

namespace {

using geo::astro::AstroError;
using geo::astro::AstroResult;

// Shown text only: the keyword names Python accepts come from the pyb::arg list in
// add_date_function, so a renamed or reordered argument has to be changed in both places, or the
// signature shown disagrees with the call accepted.
constexpr const char* kDateParams = "year, month, day, hour, minute, second";

constexpr const char* kDeltaTDoc =
    "ΔT = TT − UT1 in seconds from the committed piecewise-linear fit.\n"
    "\n"
    "Exposed because RADAZO declares a residual for it, compared against JPL\n"
    "Horizons' own time-scale columns.";

constexpr const char* kSiderealTimeDoc =
    "Greenwich mean and apparent sidereal time in degrees, IAU 2006 + the\n"
    "declared nutation terms. See `src/astro/frames`.";

constexpr const char* kRefractionDoc =
    "Atmospheric refraction in arcminutes for a *true* altitude, Sæmundsson\n"
    "(1986) at the declared standard atmosphere. See `src/astro/frames`.";

constexpr const char* kValidationDoc =
    "CPU-only validation metrics backing DoD gates 4 and 5.\n"
    "\n"
    "Nothing here compares RADAZO against a stored copy of its own output. The\n"
    "sidereal-time gate runs the ERA-based IAU 2006 kernel against an\n"
    "independently coded IAU 1982 (Aoki et al.) polynomial across the whole\n"
    "window, and the refraction gate runs the Sæmundsson fit — inverted to the\n"
    "apparent-altitude framing the DoD asks for — against Bennett's independent\n"
    "fit at 5° apparent altitude.";

// Takes the result as an rvalue so that the value can be moved out. The last line relies on
// raise_exception leaving by a C++ exception: value() must be reached only with a result that
// holds a value. In nested calls the innermost failure is therefore the one Python sees.
template <class T>
T unwrap_astro(AstroResult<T>&& result) {
    if (!result) raise_exception(PyExc_ValueError, result.error().message());
    return std::move(result).value();
}

// The date fields in signature order, each converted (and refused) before
// any astronomy runs.
struct DateArguments {
    // The year is signed, so zero and negative years get through the conversion. The 8-bit fields
    // stop at the type's range, not the calendar's: a month of 256 or -1 raises OverflowError
    // during conversion, while 13 converts and travels on to the geo functions as 13.
    std::int32_t year;
    std::uint8_t month, day, hour, minute;
    double second;
};

// Separate statements fix the order of refusal: when month and day both have the wrong type, the
// error names month. The texts given to the converters are the keywords a caller writes, so they
// must follow the pyb::arg names.
DateArguments date_arguments(const pyb::object& year, const pyb::object& month, const pyb::object& day,
                             const pyb::object& hour, const pyb::object& minute, const pyb::object& second) {
    DateArguments d{};
    d.year = i32_argument(year, "year");
    d.month = u8_argument(month, "month");
    d.day = u8_argument(day, "day");
    d.hour = u8_argument(hour, "hour");
    d.minute = u8_argument(minute, "minute");
    d.second = double_argument(second, "second");
    return d;
}

geo::astro::UtcDateTime utc_of(const DateArguments& d) {
    return unwrap_astro(geo::astro::UtcDateTime::create(d.year, d.month, d.day, d.hour, d.minute, d.second));
}

struct PlaceArguments {
    double latitude_deg, longitude_deg, height_m;
};

PlaceArguments place_arguments(const pyb::object& latitude_deg, const pyb::object& longitude_deg,
                               const pyb::object& height_m) {
    // A braced list evaluates its items from left to right, which a plain function call does not
    // promise, so a bad latitude is reported before a bad longitude. The order must also match the
    // fields: all three are doubles, and a swap would compile unnoticed.
    return {double_argument(latitude_deg, "latitude_deg"), double_argument(longitude_deg, "longitude_deg"),
            double_argument(height_m, "height_m")};
}

geo::astro::ObservationInputs inputs_of(const DateArguments& d, const PlaceArguments& p) {
    return unwrap_astro(geo::astro::observation_inputs(d.year, d.month, d.day, d.hour, d.minute, d.second,
                                                  p.latitude_deg, p.longitude_deg, p.height_m));
}

// The order of azimuth, altitude and distance is part of the Python interface, since callers
// unpack by position. Both astro_body_position and the body entries of sky_set_observation are
// built here, so a change reaches both.
pyb::tuple position_tuple(const geo::astro::BodyPosition& p) {
    return pyb::make_tuple(p.azimuth_deg, p.altitude_deg, p.distance_au);
}

pyb::tuple phase_tuple(const geo::astro::MoonPhase& m) {
    return pyb::make_tuple(m.illuminated_fraction, m.phase_angle_deg, m.semidiameter_arcsec);
}

pyb::tuple body_position(const pyb::object& body, const pyb::object& year, const pyb::object& month,
                         const pyb::object& day, const pyb::object& hour, const pyb::object& minute,
                         const pyb::object& second, const pyb::object& latitude_deg, const pyb::object& longitude_deg,
                         const pyb::object& height_m, const pyb::object& refraction) {
    const std::string name = text_argument(body, "body");
    const DateArguments date = date_arguments(year, month, day, hour, minute, second);
    const PlaceArguments place = place_arguments(latitude_deg, longitude_deg, height_m);
    const bool refract = bool_argument(refraction, "refraction");
    const geo::astro::ObservationInputs inputs = inputs_of(date, place);
    // The name is parsed after the date and place have been accepted, so when inputs_of fails as
    // well, its error is the one raised. An argument of the wrong type comes before either,
    // because the conversions above have all run by now.
    const geo::astro::Body which = unwrap_astro(geo::astro::parse_body(name));
    return position_tuple(unwrap_astro(geo::astro::body_position(which, inputs.utc, inputs.observer, refract)));
}

// The publishing call is reached only after the conversions and inputs_of have succeeded, so a
// refused argument publishes nothing.
pyb::dict set_observation(const pyb::object& year, const pyb::object& month, const pyb::object& day,
                          const pyb::object& hour, const pyb::object& minute, const pyb::object& second,
                          const pyb::object& latitude_deg, const pyb::object& longitude_deg,
                          const pyb::object& height_m) {
    const DateArguments date = date_arguments(year, month, day, hour, minute, second);
    const PlaceArguments place = place_arguments(latitude_deg, longitude_deg, height_m);
    const geo::astro::ObservationInputs inputs = inputs_of(date, place);
    // The dictionary is filled from the snapshot the publishing call returned, not from a second
    // computation, so the numbers handed to Python are those of that snapshot.
    const geo::astro::observation::SnapshotRef snapshot =
        unwrap_astro(geo::astro::observation::set_observation(inputs.utc, inputs.observer));
    pyb::dict out;
    out["revision"] = snapshot->revision;
    out["star_count"] = snapshot->stars.size();
    for (const geo::astro::observation::BodyEntry& entry : snapshot->bodies) {
        // Body entries sit at the top level beside revision and star_count, keyed by body_name's
        // text. A body named like one of those keys would replace its value, and moon_phase,
        // written after the loop, would replace a body of that name.
        out[pyb::str(std::string(geo::astro::body_name(entry.body)))] = position_tuple(entry.position);
    }
    out["moon_phase"] = phase_tuple(snapshot->moon);
    return out;
}

pyb::dict validation_metrics() {
    auto result = geo::astro::validation_metrics();
    // This error carries message as a plain field, where the astronomy errors have a message()
    // method, so unwrap_astro does not fit here; the exception class differs as well.
    if (!result) raise_exception(PyExc_RuntimeError, result.error().message);
    const geo::astro::ValidationMetrics& m = *result;
    pyb::dict out;
    out["gmst_max_seconds"] = m.gmst_max_seconds;
    out["gmst_samples"] = m.gmst_samples;
    out["refraction_error_arcminutes"] = m.refraction_error_arcminutes;
    out["refraction_radazo_arcminutes"] = m.refraction_radazo_arcminutes;
    out["refraction_bennett_arcminutes"] = m.refraction_bennett_arcminutes;
    out["precession_arcminutes"] = m.precession_arcminutes;
    out["precession_median_arcminutes"] = m.precession_median_arcminutes;
    out["precession_min_arcminutes"] = m.precession_min_arcminutes;
    out["precession_star_count"] = m.precession_star_count;
    out["lunar_parallax_arcminutes"] = m.lunar_parallax_arcminutes;
    return out;
}

// A function with keyword arguments and a docstring after its text
// signature.
template <class F, class... Extra>
void add_documented(BindingCatalog& catalog, const char* name, const char* params, const char* prose, F fn,
                    Extra... extra) {
    // The factory keeps its captures by copy and runs later. For name, params and prose that
    // copies just the pointers, so they must point at text with static lifetime, such as literals.
    // The extras are stored in the catalog too: pass pyb::arg without a default here, since a
    // default is a Python object and would be created at registration.
    catalog.add_function(name, [=](pyb::module_& m) {
        return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), extra...,
                                 pyb::doc(signature_doc(name, params, prose).c_str()));
    });
}

// A function of a UTC instant alone: the six date arguments converted and
// checked, then `compute` on the instant.
template <class Compute>
void add_date_function(BindingCatalog& catalog, const char* name, const char* prose, Compute compute) {
    add_documented(
        catalog, name, kDateParams, prose,
        [compute](const pyb::object& year, const pyb::object& month, const pyb::object& day, const pyb::object& hour,
                  const pyb::object& minute, const pyb::object& second) {
            // Works from the inside out: conversion, then the check in UtcDateTime::create, then
            // compute, which is not called when either of the first two refuses. pybind11 converts
            // what compute returns, be it a float or a tuple.
            return compute(utc_of(date_arguments(year, month, day, hour, minute, second)));
        },
        pyb::arg("year"), pyb::arg("month"), pyb::arg("day"), pyb::arg("hour"), pyb::arg("minute"),
        pyb::arg("second"));
}

}  // namespace

void contribute_astro(BindingCatalog& catalog) {
    // The float defaults are Python objects: they are made when the module
    // is, inside the factory, since the catalog outlives the interpreter.
    catalog.add_function("astro_body_position", [](pyb::module_& m) {
        const char* name = "astro_body_position";
        // pybind11 pairs the pyb::arg entries with body_position's parameters by position. The
        // parameters are all pyb::object, so two swapped names would compile and bind values to
        // the wrong parameters.
        return pyb::cpp_function(
            &body_position, pyb::name(name), pyb::scope(m), pyb::arg("body"), pyb::arg("year"), pyb::arg("month"),
            pyb::arg("day"), pyb::arg("hour"), pyb::arg("minute"), pyb::arg("second"), pyb::arg("latitude_deg"),
            pyb::arg("longitude_deg"), pyb::arg("height_m") = 0.0, pyb::arg("refraction") = false,
            pyb::doc(signature_doc(name,
                                   "body, year, month, day, hour, minute, second, latitude_deg, longitude_deg, "
                                   "height_m=0.0, refraction=False")
                         .c_str()));
    });
    add_date_function(catalog, "astro_moon_phase", "", [](const geo::astro::UtcDateTime& utc) {
        return phase_tuple(unwrap_astro(geo::astro::moon_phase(utc)));
    });
    add_date_function(catalog, "astro_delta_t_seconds", kDeltaTDoc, [](const geo::astro::UtcDateTime& utc) {
        return unwrap_astro(geo::astro::time::delta_t_seconds(utc));
    });
    add_date_function(catalog, "astro_sidereal_time", kSiderealTimeDoc, [](const geo::astro::UtcDateTime& utc) {
        const geo::astro::SiderealTime st = unwrap_astro(geo::astro::sidereal_time_deg(utc));
        return pyb::make_tuple(st.gmst_deg, st.gast_deg);
    });
    add_documented(
        catalog, "astro_refraction_arcminutes", "true_altitude_deg", kRefractionDoc,
        [](const pyb::object& true_altitude_deg) {
            // NaN and infinities pass this conversion. The refraction function signals failure by
            // an empty result that carries no message, so unwrap_astro cannot be used, and the
            // ValueError takes its text from the constant in frames.
            const double h = double_argument(true_altitude_deg, "true_altitude_deg");
            const auto refraction = geo::astro::frames::refraction_of_true_altitude_arcminutes(h);
            if (!refraction) raise_exception(PyExc_ValueError, geo::astro::frames::kNonFiniteTrueAltitudeMessage);
            return *refraction;
        },
        pyb::arg("true_altitude_deg"));
    catalog.add_function("sky_set_observation", [](pyb::module_& m) {
        const char* name = "sky_set_observation";
        return pyb::cpp_function(
            &set_observation, pyb::name(name), pyb::scope(m), pyb::arg("year"), pyb::arg("month"), pyb::arg("day"),
            pyb::arg("hour"), pyb::arg("minute"), pyb::arg("second"), pyb::arg("latitude_deg"),
            pyb::arg("longitude_deg"), pyb::arg("height_m") = 0.0,
            pyb::doc(signature_doc(
                         name, "year, month, day, hour, minute, second, latitude_deg, longitude_deg, height_m=0.0")
                         .c_str()));
    });
    add_nullary_function(catalog, "astro_validation_metrics", &validation_metrics, kValidationDoc);
}

}  // namespace qv::py::astro
