// The vector metadata record rebuilt from what Python holds: a VectorInfo,
// an info dict, a read result, or a path to read. Info dicts come back from
// callers, so every value is converted as strictly as an argument is.
#include <limits>
#include <map>

#include "geo/vector_clip/clip_source.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "py/arguments.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/vector_info_py.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;
using geo::vector_info::VectorInfo;

// Never returns, so the code after a failed check, such as the text_argument call in
// required_string, runs only when the check held.
[[noreturn]] void raise_invalid(const std::string& message) { raise_gis_error(GisError::invalid_argument(message)); }

// The value stored under the key (a reference of our own: converting one
// value may run Python code that changes the dict), or a null object when
// there is none; a failing lookup raises its error.
pyb::object dict_value(const pyb::handle& dict, const char* key) {
    // A null result has two meanings here: no such key, or an error raised while the keys were
    // compared. Only PyErr_Occurred tells them apart.
    PyObject* value = PyDict_GetItemWithError(dict.ptr(), pyb::str(key).ptr());
    if (value == nullptr && PyErr_Occurred()) throw pyb::error_already_set();
    // A null pointer becomes a null object, which is what the callers' !value tests look for. A
    // stored None is a different, non-null object, so each caller decides for itself whether None
    // counts as missing.
    return pyb::reinterpret_borrow<pyb::object>(value);
}

// Tests presence only, so a key holding None counts as found. The C call answers 1, 0 or -1, and
// -1 means that a Python error is already set and must be passed on.
bool has_key(const pyb::handle& dict, const char* key) {
    const int found = PyDict_Contains(dict.ptr(), pyb::str(key).ptr());
    if (found < 0) throw pyb::error_already_set();
    return found == 1;
}

// Missing or None: nothing; otherwise a str.
std::optional<std::string> dict_string(const pyb::handle& dict, const char* key) {
    const pyb::object value = dict_value(dict, key);
    // The info dict writes an absent value as None, so None has to read back as nothing and not as
    // a wrong type.
    if (!value || value.is_none()) return std::nullopt;
    return text_argument(value, key);
}

// Only an absent key gives "{key} is required". A None stored under the key goes on to
// text_argument like any other value.
std::string required_string(const pyb::handle& dict, const char* key) {
    const pyb::object value = dict_value(dict, key);
    if (!value) raise_invalid(std::string(key) + " is required");
    return text_argument(value, key);
}

// The return type is taken from the converter, so one body serves bool_argument, u32_argument and
// the bounds lambda. The converter runs only on a present value other than None.
template <class Convert>
auto optional_value(const pyb::handle& dict, const char* key, Convert convert)
    -> std::optional<decltype(convert(pyb::handle(), key))> {
    const pyb::object value = dict_value(dict, key);
    if (!value || value.is_none()) return std::nullopt;
    return convert(value, key);
}

// A missing "schema" gives an empty schema, while a None or a tuple under that key is refused
// because only a list passes. The first bad entry throws, so a partly filled schema never reaches
// the caller.
std::vector<geo::vector_info::SchemaField> schema_from(const pyb::handle& dict) {
    const pyb::object value = dict_value(dict, "schema");
    std::vector<geo::vector_info::SchemaField> schema;
    if (!value) return schema;
    if (!PyList_Check(value.ptr())) raise_invalid("schema must be a list of field dicts");
    // A snapshot: conversions below may run Python code that changes the list.
    const pyb::tuple entries = pyb::reinterpret_steal<pyb::tuple>(PySequence_Tuple(value.ptr()));
    if (!entries) throw pyb::error_already_set();
    for (const pyb::handle entry : entries) {
        if (!PyDict_Check(entry.ptr())) raise_invalid("schema entries must be dicts");
        geo::vector_info::SchemaField field;
        // Name and type must be present; the other three may be missing or None. {"name": "id",
        // "type": "int"} is therefore a complete entry whose nullable, width and precision stay
        // empty.
        field.name = required_string(entry, "name");
        field.type = required_string(entry, "type");
        field.nullable = optional_value(entry, "nullable", bool_argument);
        field.width = optional_value(entry, "width", u32_argument);
        field.precision = optional_value(entry, "precision", u32_argument);
        schema.push_back(std::move(field));
    }
    return schema;
}

// Follows schema_from step by step: missing gives an empty list, anything but a list is refused,
// and the entries are walked through a tuple copy, so that a list changed during a conversion
// cannot disturb the loop.
std::vector<geo::gis::RasterWarning> warnings_from(const pyb::handle& dict) {
    const pyb::object value = dict_value(dict, "warnings");
    std::vector<geo::gis::RasterWarning> warnings;
    if (!value) return warnings;
    if (!PyList_Check(value.ptr())) raise_invalid("warnings must be a list of warning dicts");
    const pyb::tuple entries = pyb::reinterpret_steal<pyb::tuple>(PySequence_Tuple(value.ptr()));
    if (!entries) throw pyb::error_already_set();
    for (const pyb::handle entry : entries) {
        if (!PyDict_Check(entry.ptr())) raise_invalid("warning entries must be dicts");
        std::string code = required_string(entry, "code");
        std::string message = required_string(entry, "message");
        const std::optional<std::string> field = dict_string(entry, "field");
        warnings.emplace_back(code, std::move(message), field);
    }
    return warnings;
}

// Keys and values must both be str, and an error in either names "crs_authority". The map sorts by
// key, so the insertion order of the caller's dict is not kept.
std::map<std::string, std::string> authority_from(const pyb::handle& value) {
    if (!PyDict_Check(value.ptr()))
        throw pyb::type_error("argument 'crs_authority': must be dict, not " + python_type_name(value));
    std::map<std::string, std::string> authority;
    // PyDict_Items builds a new list of pairs, so the loop does not depend on the dict staying
    // unchanged.
    const pyb::list items = pyb::reinterpret_steal<pyb::list>(PyDict_Items(value.ptr()));
    if (!items) throw pyb::error_already_set();
    for (const pyb::handle item : items) {
        const pyb::tuple pair = pyb::reinterpret_borrow<pyb::tuple>(item);
        authority[text_argument(pair[0], "crs_authority")] = text_argument(pair[1], "crs_authority");
    }
    return authority;
}

// Only a tuple of exactly four items passes; a list of four floats raises the TypeError. The items
// keep their order and are converted from first to last, so the first bad one is reported.
geo::gis::Bounds bounds_from(const pyb::handle& value) {
    if (!PyTuple_Check(value.ptr()) || PyTuple_GET_SIZE(value.ptr()) != 4)
        throw pyb::type_error("argument 'bounds': must be a tuple of 4 floats, not " + python_type_name(value));
    const pyb::tuple items = pyb::reinterpret_borrow<pyb::tuple>(value);
    return {double_argument(items[0], "bounds"), double_argument(items[1], "bounds"),
            double_argument(items[2], "bounds"), double_argument(items[3], "bounds")};
}

}  // namespace

VectorInfo vector_info_from_info_value(const pyb::handle& value) {
    if (const VectorInfo* record = vector_info_record(value)) return *record;
    if (!PyDict_Check(value.ptr())) raise_invalid("source info must be a VectorInfo or dict");
    VectorInfo info;
    // Schema and warnings are converted first, so when several values are bad an error in one of
    // these two is raised before an error in the path or the counts.
    info.schema = schema_from(value);
    info.warnings = warnings_from(value);
    info.path = dict_string(value, "path").value_or("");
    info.driver = dict_string(value, "driver").value_or(geo::vector_clip::default_driver_name());
    info.layer_name = dict_string(value, "layer_name");
    // Only a missing key leaves the field at the value VectorInfo starts with; a present value,
    // None included, goes to the converter. The same holds for feature_count and is_georeferenced
    // below.
    if (const pyb::object count = dict_value(value, "layer_count")) info.layer_count = u32_argument(count, "layer_count");
    info.geometry_type = dict_string(value, "geometry_type").value_or("Unknown");
    // Feature counts are converted as 64-bit values, unlike the 32-bit layer count: 5000000000
    // fits here but would not fit there.
    if (const pyb::object count = dict_value(value, "feature_count")) info.feature_count = u64_argument(count, "feature_count");
    info.crs_wkt = dict_string(value, "crs_wkt");
    if (const pyb::object authority = dict_value(value, "crs_authority")) info.crs_authority = authority_from(authority);
    // The lambda only adapts bounds_from to the two-argument form optional_value calls; the key is
    // dropped because bounds_from names the argument itself.
    info.bounds = optional_value(value, "bounds", [](const pyb::handle& b, const char*) { return bounds_from(b); });
    if (const pyb::object flag = dict_value(value, "is_georeferenced")) {
        info.is_georeferenced = bool_argument(flag, "is_georeferenced");
    }
    return info;
}

std::optional<VectorInfo> vector_info_from_source(const pyb::handle& source, const std::optional<std::string>& layer) {
    if (const VectorInfo* record = vector_info_record(source)) return *record;
    if (PyUnicode_Check(source.ptr())) {
        geo::vector_read::VectorReadOptions options;
        options.layer = layer;
        // The path goes through read_vector with just the layer set, and only the record of the
        // result is kept. A failed read raises in unwrap_gis, so a str never ends in "nothing".
        return unwrap_gis(geo::vector_read::read_vector(str_path_argument(source, "source"), std::move(options))).info;
    }
    if (!PyDict_Check(source.ptr())) return std::nullopt;
    if (const pyb::object wrapped = dict_value(source, "vector_info")) {
        // A "vector_info" that is not a VectorInfo instance raises nothing here; the tests below
        // then decide.
        if (const VectorInfo* record = vector_info_record(wrapped)) return *record;
    }
    if (has_key(source, "geometry_type") && has_key(source, "feature_count")) return vector_info_from_info_value(source);
    if (const pyb::object info = dict_value(source, "info")) return vector_info_from_info_value(info);
    // A plain GeoJSON dict such as {"type": "Feature", "geometry": None} ends here, which tells
    // the caller to look at the document itself.
    return std::nullopt;
}

}  // namespace qv::py::gis
