// Python values as JSON and back: GeoJSON and other JSON documents reach the
// geospatial layer as plain dicts, lists and numbers, and its JSON results
// return as such. Both walks are iterative, so nesting depth costs heap, not
// stack; Python to JSON refuses nesting deeper than the engine's JSON limit
// (a list holding itself included).
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"
#include "py/collector_paused.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

enum class JsonErrors {
    // InvalidArgument, worded for vector sources.
    Lenient,
    // InvalidGeometry "invalid_geometry: ...", for values that must be GeoJSON.
    Strict,
    // As Strict, but NaN and infinities are kept as numbers: a validity
    // report answers them as invalid instead of raising.
    StrictKeepingNonFinite,
};

// None, bool (numpy.bool_ too), int, float, str, dict, list and tuple, tested
// in that order; keys named "vector_info" are skipped with their value. The
// error of the first value that fails: a non-finite number, a key that is
// not a str, a value of another type, or nesting deeper than the limit.
// Containers of the exact builtin types are read in place while every value
// met is of such a type, since reading them runs no Python code. From the
// first other value on, every container is walked through a snapshot that
// holds its items (those still to read of the containers already open), so
// Python code run by a conversion (__index__, __float__) that changes a
// container cannot make the walk read a freed object; the result and the
// first error are the same either way.
geo::gis::GisResult<nlohmann::json> py_to_json(const pyb::handle& value, JsonErrors errors);

// A new Python object: objects become dicts with their keys in ascending
// order, unsigned integers up to 2**64 - 1 stay ints.
pyb::object json_to_py(const nlohmann::json& value);

// json_to_py for many values in a row (the features of a layer): names and
// short strings that repeat ("type", "Feature", "coordinates", a category)
// become one shared str each instead of a new one per value, which is most
// of a small feature's memory. Strings are immutable, so sharing is not
// seen. Holds Python objects: use and destroy it with the lock held.
class JsonToPy {
public:
    pyb::object operator()(const nlohmann::json& value);
    // The same, each array and object of `value` emptied as soon as it is
    // converted, so that a large value and its Python form are never both
    // whole at once.
    pyb::object operator()(nlohmann::json&& value);

    // One string as the walk makes it, shared the same way: for a writer
    // that builds part of a value from engine types directly.
    pyb::object text(const std::string& value);

private:
    pyb::object number(double value);
    pyb::object convert(const nlohmann::json& value, bool release_converted);

    std::unordered_map<std::string, pyb::object> shared_;
    // Recently made floats by their bits: a ring's closing position repeats
    // its first, and neighbouring shapes share their borders' positions.
    struct RecentNumber {
        std::uint64_t bits = 0;
        pyb::object object;
    };
    std::vector<RecentNumber> recent_numbers_;
};

}  // namespace qv::py::gis
