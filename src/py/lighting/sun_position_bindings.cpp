// SunPosition and the two functions that make it: sun_position from a UTC
// date-time text, sun_position_utc from separate fields. The text is parsed
// and every field checked natively; refusals arrive as ValueError.
#include <array>

#include "render/lighting/ephemeris.hpp"
#include "render/lighting/sun_datetime.hpp"
#include "render/lighting/sun_position.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::lighting {

namespace {

using render::lighting::SunPosition;
using render::lighting::UtcFields;

// The first line and the "--" after it follow the CPython convention by which a text signature is
// split from a docstring, so they have to stay at the front and in this form.
constexpr const char* kToDirectionDoc =
    "to_direction($self)\n--\n\n"
    "Normalized direction vector (Y-up, azimuth 0 = north maps to -Z).\n"
    "For `MapScene`/`LightingPreset` `sun_direction` use\n"
    "`to_scene_direction()` instead, which matches the +Z north convention.";

// The two conventions differ in the sign of Z. For a sun on the northern horizon, azimuth 0 and
// elevation 0, this text promises (0, 0, 1), where the one above promises (0, 0, -1).
constexpr const char* kToSceneDirectionDoc =
    "to_scene_direction($self)\n--\n\n"
    "Direction toward the sun in the MapScene `sun_direction` convention\n"
    "(azimuth 0 = north maps to +Z, azimuth 90 = east maps to +X). Feed the\n"
    "result directly to `LightingPreset(sun_direction=...)`; no axis\n"
    "negation is needed, unlike `to_direction()`.";

// Gives Python an immutable tuple of its own floats; widening from float to double loses nothing.
pyb::tuple float_tuple(const std::array<float, 3>& v) {
    return pyb::make_tuple(static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]));
}

// Instances come only from the two functions: without a constructor,
// SunPosition() raises TypeError.
pyb::object sun_position_type(pyb::module_& m) {
    // Built once and kept for the life of the process, so repeated calls hand out the same type
    // object.
    static pyb::object type = [&] {
        // Being final, the class cannot be subclassed from Python; the attempt raises TypeError.
        pyb::class_<SunPosition> cls(m, "SunPosition", pyb::is_final());
        // Both angles are bound without a setter, so assigning to them from Python raises
        // AttributeError and a position stays as it was computed.
        cls.def_property_readonly("azimuth", [](const SunPosition& s) { return s.azimuth; });
        cls.def_property_readonly("elevation", [](const SunPosition& s) { return s.elevation; });
        cls.def("is_daytime", &SunPosition::is_daytime, "is_daytime($self)\n--\n\n");
        cls.def("to_direction", [](const SunPosition& s) { return float_tuple(s.to_direction()); }, kToDirectionDoc);
        cls.def("to_scene_direction", [](const SunPosition& s) { return float_tuple(s.to_scene_direction()); },
                kToSceneDirectionDoc);
        cls.def("__repr__", &SunPosition::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

// The fields must already have been checked, because nothing is unwrapped here. The ephemeris
// takes the date first and the coordinates last; latitude and longitude are both doubles, so
// swapping them would still compile.
SunPosition position_at(double latitude, double longitude, const UtcFields& f) {
    return render::lighting::ephemeris::sun_position(f.year, f.month, f.day, f.hour, f.minute, f.second, latitude, longitude);
}

}  // namespace

void contribute_sun_position(BindingCatalog& catalog) {
    catalog.add_class("SunPosition", &sun_position_type);
    add_function(
        catalog, "sun_position", "latitude, longitude, datetime_utc",
        [](const pyb::object& latitude, const pyb::object& longitude, const pyb::object& datetime_utc) {
            const double lat = double_argument(latitude, "latitude");
            const double lon = double_argument(longitude, "longitude");
            const std::string text = text_argument(datetime_utc, "datetime_utc");
            // A text that does not parse raises inside unwrap, before position_at is entered, so
            // the ephemeris sees only fields that came out of a successful parse.
            return position_at(lat, lon, unwrap(render::lighting::parse_utc_datetime(text)));
        },
        pyb::arg("latitude"), pyb::arg("longitude"), pyb::arg("datetime_utc"));
    add_function(
        catalog, "sun_position_utc", "latitude, longitude, year, month, day, hour, minute, second=0",
        [](const pyb::object& latitude, const pyb::object& longitude, const pyb::object& year,
           const pyb::object& month, const pyb::object& day, const pyb::object& hour, const pyb::object& minute,
           const pyb::object& second) {
            const double lat = double_argument(latitude, "latitude");
            const double lon = double_argument(longitude, "longitude");
            UtcFields f;
            // The year is converted as a signed integer and the other fields as unsigned ones, so
            // a negative year reaches check_utc_fields, while a negative month is already outside
            // the type it is converted to.
            f.year = i32_argument(year, "year");
            f.month = u32_argument(month, "month");
            f.day = u32_argument(day, "day");
            f.hour = u32_argument(hour, "hour");
            f.minute = u32_argument(minute, "minute");
            f.second = u32_argument(second, "second");
            // Has to come before position_at, which relies on checked fields. The conversions
            // above look at one value at a time; this call sees the whole date and time together.
            unwrap(render::lighting::check_utc_fields(f));
            return position_at(lat, lon, f);
        },
        pyb::arg("latitude"), pyb::arg("longitude"), pyb::arg("year"), pyb::arg("month"), pyb::arg("day"),
        pyb::arg("hour"), pyb::arg("minute"), pyb::arg("second") = 0);
}

}  // namespace qv::py::lighting
