/*
 * Turns the CRS values that Python callers pass into CrsSpec records, or raises. Integers are
 * tried first and become "EPSG:<n>" text, then strings are parsed, then dicts are split by whether
 * they hold a "method" key: with it the dict describes a projection, without it an authority name
 * and code. The geometry variant handles integers and strings itself, to word their refusals
 * differently, and leaves the rest to extract_crs. The required variants add only the refusal of
 * an absent CRS. No state is kept between calls.
 */
#include "py/gis/crs_argument.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "foundation/util/debug_text.hpp"
#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/crs/ascii_text.hpp"
#include "geo/crs/projection_dict.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/gis/dict_item.hpp"
#include "py/gis/gis_error_conversion.hpp"

namespace qv::py::gis {

namespace {

using geo::crs::CrsSpec;
using geo::gis::GisError;

// Copies by length, so an embedded NUL survives and the result does not depend on the Python
// object, which owns the buffer behind `data`. A str that has no UTF-8 form, such as one with a
// lone surrogate, raises the interpreter's error.
std::string utf8_of(const pyb::handle& text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) throw pyb::error_already_set();
    return std::string(data, static_cast<std::size_t>(size));
}

// The method value: a str as it is, else an unsigned 32-bit int in decimal,
// else the integer conversion's own error.
std::string method_text(const pyb::handle& value) {
    if (PyUnicode_Check(value.ptr())) return utf8_of(value);
    const pyb::object index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    if (!index) throw pyb::error_already_set();
    const unsigned long long n = PyLong_AsUnsignedLongLong(index.ptr());
    // The all-ones value is both the error mark and a real result for 2**64 - 1, so the error
    // state has to be asked as well. That real value then falls to the range check below.
    if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw pyb::error_already_set();
    if (n > 0xFFFFFFFFull) {
        raise_exception(PyExc_OverflowError, "projection method code does not fit an unsigned 32-bit integer");
    }
    return std::to_string(n);
}

// `values` runs parallel to method.keys: the number at position i belongs to the key at position
// i, and projection_spec receives them in that order.
CrsSpec projection_from_dict(const pyb::handle& dict, const pyb::handle& method_value) {
    const auto method = unwrap_gis(geo::crs::projection_method(method_text(method_value)));
    // A misspelt parameter ("lat_0") would otherwise be passed over and the
    // projection fail as missing the one meant, or, for a key the method
    // does not take, be built without it.
    std::vector<std::string_view> known{"method"};
    known.insert(known.end(), method.keys.begin(), method.keys.end());
    refuse_unknown_keys(dict, "crs", known);
    std::vector<double> values;
    values.reserve(method.keys.size());
    for (const std::string_view key : method.keys) {
        // The key is a string_view, which need not end in a NUL, so it is copied into a string
        // that lives until the lookup returns.
        const pyb::object value = dict_item(dict, std::string(key).c_str());
        if (!value) raise_gis_error(geo::crs::missing_projection_parameter(key));
        const double number = PyFloat_AsDouble(value.ptr());
        // -1.0 is a legitimate parameter value, so it counts as a failure only when the
        // interpreter has an error set.
        if (number == -1.0 && PyErr_Occurred()) throw pyb::error_already_set();
        values.push_back(number);
    }
    return unwrap_gis(geo::crs::projection_spec(method, values));
}

// Ignores ASCII case and blanks at both ends, so " IAU " matches: first is 1, last is 3, and the
// slice is 3 characters long. An empty or all-blank name does not match.
bool is_iau_name(std::string_view name) {
    constexpr std::string_view kBlank = " \t\n\r\f\v";
    const auto first = name.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return false;
    const auto last = name.find_last_not_of(kBlank);
    return geo::crs::equals_ignore_ascii_case(name.substr(first, last - first + 1), "iau");
}

CrsSpec authority_from_dict(const pyb::handle& dict) {
    // The keys first, all of them, before any part is read.
    const pyb::object items = pyb::reinterpret_steal<pyb::object>(PyDict_Keys(dict.ptr()));
    if (!items) throw pyb::error_already_set();
    for (const pyb::handle key : items) {
        if (!PyUnicode_Check(key.ptr())) raise_gis_error(GisError::invalid_crs("CRS dict keys must be strings"));
        const std::string text = utf8_of(key);
        if (text != "wkt" && text != "name" && text != "code") {
            raise_gis_error(GisError::invalid_crs("unsupported CRS dict key " + foundation::util::debug_quote(text) +
                                                  "; use name/code or wkt"));
        }
    }
    // An absent key gives nothing, and a present one gives its text, so {"code": 4326} and
    // {"code": "4326"} read the same.
    const auto part = [&](const char* key) -> std::optional<std::string> {
        const pyb::object value = dict_item(dict, key);
        if (!value) return std::nullopt;
        return py_value_to_string(value);
    };
    auto name = part("name");
    auto code = part("code");
    auto wkt = part("wkt");
    if (wkt && !(name && is_iau_name(*name))) {
        raise_gis_error(GisError::invalid_crs("CRS dict wkt is only accepted alongside an IAU name/code"));
    }
    return unwrap_gis(CrsSpec::from_parts(std::move(name), std::move(code), std::move(wkt)));
}

}  // namespace

// Floats are ruled out by type before the index protocol is asked, so a float subclass that
// defines __index__ is refused too. Negative integers and those of 2**64 or more fail in the
// conversion, and those from 2**32 up fail the range check. All of them give nothing, with no
// Python error left set.
std::optional<std::uint32_t> index_as_u32(const pyb::handle& value) {
    if (PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr())) return std::nullopt;
    const pyb::object index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        clear_conversion_error();
        return std::nullopt;
    }
    const unsigned long long n = PyLong_AsUnsignedLongLong(index.ptr());
    if (PyErr_Occurred()) {
        clear_conversion_error();
        return std::nullopt;
    }
    if (n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

std::string py_value_to_string(const pyb::handle& value) {
    if (PyUnicode_Check(value.ptr())) return utf8_of(value);
    const pyb::object text = pyb::reinterpret_steal<pyb::object>(PyObject_Str(value.ptr()));
    if (!text) throw pyb::error_already_set();
    return utf8_of(text);
}

std::optional<CrsSpec> extract_crs(const pyb::handle& value) {
    if (!value || value.is_none()) return std::nullopt;
    // An integer outside the 32-bit range gives nothing here, matches neither type check below and
    // ends at the last refusal, so 2**32 is reported as a wrong kind of argument.
    if (const auto code = index_as_u32(value)) {
        return unwrap_gis(CrsSpec::from_string("EPSG:" + std::to_string(*code)));
    }
    if (PyUnicode_Check(value.ptr())) return unwrap_gis(CrsSpec::from_string(utf8_of(value)));
    if (PyDict_Check(value.ptr())) {
        if (const pyb::object method = dict_item(value, "method")) return projection_from_dict(value, method);
        return authority_from_dict(value);
    }
    raise_gis_error(GisError::invalid_crs("crs must be a string, dict, or None"));
}

std::optional<CrsSpec> extract_geometry_crs(const pyb::handle& value) {
    if (!value || value.is_none()) return std::nullopt;
    std::optional<std::string> text;
    if (const auto code = index_as_u32(value)) text = "EPSG:" + std::to_string(*code);
    else if (PyUnicode_Check(value.ptr())) text = utf8_of(value);
    if (!text) return extract_crs(value);
    // Parsed here and not through extract_crs because the refusal needs both the text and the
    // parser's error, which unwrap_gis would already have raised.
    auto parsed = CrsSpec::from_string(*text);
    if (!parsed.ok()) raise_gis_error(geo::vector_geometry::unparsed_crs_refusal(*text, "geometry operations", std::move(parsed).error()));
    return std::move(parsed).value();
}

CrsSpec required_geometry_crs(const pyb::handle& value) {
    auto spec = extract_geometry_crs(value);
    if (!spec) raise_gis_error(GisError::missing_crs("missing_crs: CRS argument is required"));
    return std::move(*spec);
}

CrsSpec required_crs(const pyb::handle& value) {
    auto spec = extract_crs(value);
    if (!spec) raise_gis_error(GisError::missing_crs("missing_crs: CRS argument is required"));
    return std::move(*spec);
}

}  // namespace qv::py::gis
