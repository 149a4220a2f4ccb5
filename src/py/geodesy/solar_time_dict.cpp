/*
 * Converts Python values into a SolarTime with the CPython C API. Small helpers turn one object
 * into an integer, a float or a looked-up field and report failure as an empty optional, after
 * dealing with the pending Python error. utc_tuple builds the date and time from them, and
 * solar_time_from_dict calls it first, then adds place, offsets and atmosphere with a default for
 * each optional field. Values are checked for type and integer width, not for calendar or physical
 * range.
 */
#include "py/geodesy/solar_time_dict.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"

namespace qv::py::geodesy {

namespace {

// Applies when the mapping gives neither delta_t nor delta_t_seconds; solar_position has the same
// number as its own default.
constexpr double kDefaultDeltaTSeconds = 69.0;

// An integer (or an object with an index conversion) within [low, high].
std::optional<long long> integer_in(const pyb::handle& value, long long low, long long high) {
    // PyNumber_Index refuses floats, so a month of 6.0 yields nothing, while True counts as 1. It
    // returns a new reference, released below as soon as the value has been read.
    PyObject* index = PyNumber_Index(value.ptr());
    if (!index) {
        // An error left pending would surface in some later, unrelated Python call.
        clear_conversion_error();
        return std::nullopt;
    }
    int overflow = 0;
    // For an integer too wide for long long this returns -1 and sets overflow without raising. A
    // year of 2**70 would therefore read as -1, which lies inside the year's range, if overflow
    // were not tested below.
    const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (v == -1 && PyErr_Occurred()) {
        clear_conversion_error();
        return std::nullopt;
    }
    if (overflow != 0 || v < low || v > high) return std::nullopt;
    return v;
}

std::optional<double> float_of(const pyb::handle& value) {
    const double v = PyFloat_AsDouble(value.ptr());
    // -1.0 is also an ordinary result, so only a pending error marks a failure. NaN and infinity
    // pass through.
    if (v == -1.0 && PyErr_Occurred()) {
        clear_conversion_error();
        return std::nullopt;
    }
    return v;
}

// A field of the mapping, or nothing when it is absent.
std::optional<pyb::object> field(const pyb::handle& object, const char* key) {
    const pyb::str name(key);
    if (PyDict_Check(object.ptr())) {
        // The dict lookup bypasses an overridden __getitem__ or __missing__, so a defaultdict does
        // not invent a value. A null result means either an absent key or an error raised while
        // hashing or comparing, and the latter is passed on.
        PyObject* item = PyDict_GetItemWithError(object.ptr(), name.ptr());
        if (!item) {
            if (PyErr_Occurred()) throw pyb::error_already_set();
            return std::nullopt;
        }
        // The dict lookup hands out a borrowed reference, so a count is added here; the attribute
        // and item lookups below return new references, which are stolen instead.
        return pyb::reinterpret_borrow<pyb::object>(item);
    }
    if (PyObject* attribute = PyObject_GetAttr(object.ptr(), name.ptr())) {
        return pyb::reinterpret_steal<pyb::object>(attribute);
    }
    // The AttributeError has to go before the item lookup, because Python code must not be run
    // with an exception pending.
    clear_conversion_error(PyExc_AttributeError);
    if (PyObject* item = PyObject_GetItem(object.ptr(), name.ptr())) {
        return pyb::reinterpret_steal<pyb::object>(item);
    }
    // LookupError covers both KeyError and IndexError.
    clear_conversion_error(PyExc_LookupError);
    return std::nullopt;
}

pyb::object required_field(const pyb::handle& object, const char* key) {
    // A field that is present but None counts as found; the caller's conversion has to deal with
    // it.
    auto value = field(object, key);
    if (!value) raise_exception(PyExc_ValueError, std::string("solar_time is missing \"") + key + "\"");
    return *value;
}

double number_field(const pyb::handle& object, const char* key, double fallback) {
    const auto value = field(object, key);
    // The fallback replaces an absent field only. A None that is present goes to double_argument,
    // unlike delta_t, where None means absent.
    return value ? double_argument(*value, key) : fallback;
}

}  // namespace

std::optional<geo::solar::SolarTime> utc_tuple(const pyb::handle& value) {
    // Tuple subclasses such as a namedtuple pass too. The size test is what keeps the six item
    // reads below in range.
    if (!PyTuple_Check(value.ptr()) || PyTuple_GET_SIZE(value.ptr()) != 6) return std::nullopt;
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    constexpr long long kU32Max = std::numeric_limits<std::uint32_t>::max();
    // The limits are those of the destination fields, so the narrowing casts below cannot lose a
    // value.
    const auto year = integer_in(items[0], std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
    const auto month = integer_in(items[1], 0, kU32Max);
    const auto day = integer_in(items[2], 0, kU32Max);
    const auto hour = integer_in(items[3], 0, kU32Max);
    const auto minute = integer_in(items[4], 0, kU32Max);
    const auto second = float_of(items[5]);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    geo::solar::SolarTime time;
    time.year = static_cast<std::int32_t>(*year);
    time.month = static_cast<std::uint32_t>(*month);
    time.day = static_cast<std::uint32_t>(*day);
    time.hour = static_cast<std::uint32_t>(*hour);
    time.minute = static_cast<std::uint32_t>(*minute);
    time.second = *second;
    return time;
}

geo::solar::SolarTime solar_time_from_dict(const pyb::handle& object) {
    // Only a dict can be checked for keys nothing reads (an object's other
    // attributes are its own business).
    static constexpr std::array<std::string_view, 9> kKeys{
        "utc",           "delta_t",       "delta_t_seconds", "tz_offset_hours", "observer_lat",
        "observer_lon",  "observer_elev_m", "pressure_mbar", "temperature_c"};
    // kKeys has to name each key read below: a field added there but not here would be refused in
    // a dict, yet accepted from an object with attributes.
    refuse_unknown_keys(object, "solar_time", kKeys);
    const pyb::object utc = required_field(object, "utc");
    auto time = utc_tuple(utc);
    if (!time) {
        raise_exception(PyExc_ValueError, "solar_time['utc'] must be (year, month, day, hour, minute, second)");
    }
    // delta_t wins over delta_t_seconds, which is then not even read. With delta_t None and
    // delta_t_seconds 70 the result is 70.
    const auto delta_t = field(object, "delta_t");
    if (delta_t && !delta_t->is_none()) {
        time->delta_t_seconds = double_argument(*delta_t, "delta_t");
    } else {
        time->delta_t_seconds = number_field(object, "delta_t_seconds", kDefaultDeltaTSeconds);
    }
    time->tz_offset_hours = number_field(object, "tz_offset_hours", 0.0);
    time->latitude = double_argument(required_field(object, "observer_lat"), "observer_lat");
    time->longitude = double_argument(required_field(object, "observer_lon"), "observer_lon");
    time->elevation_m = number_field(object, "observer_elev_m", 0.0);
    time->pressure_mbar = number_field(object, "pressure_mbar", 1013.25);
    time->temperature_c = number_field(object, "temperature_c", 15.0);
    return *time;
}

}  // namespace qv::py::geodesy
