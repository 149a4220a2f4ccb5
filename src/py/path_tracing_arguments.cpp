#include "py/path_tracing_arguments.hpp"

#include <limits>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"

namespace qv::py::tracing {

namespace {

std::string convention_type_name(const pyb::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

[[noreturn]] void refuse_conversion(const pyb::handle& value, const char* wanted) {
    throw pyb::type_error("'" + convention_type_name(value) + "' object cannot be converted to '" + wanted + "'");
}

}  // namespace

float to_f32(const pyb::handle& value) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw pyb::error_already_set();
    return static_cast<float>(v);
}

std::uint32_t to_u32(const pyb::handle& value) {
    // The interpreter's own integer conversion: ints and objects with an
    // index conversion, a float refused with its TypeError, beyond 64 bits
    // its OverflowError.
    const auto index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    if (!index) throw pyb::error_already_set();
    const long long v = PyLong_AsLongLong(index.ptr());
    if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
    if (v < 0) raise_exception(PyExc_OverflowError, "number too small to fit in target type");
    if (v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
        raise_exception(PyExc_OverflowError, "number too large to fit in target type");
    return static_cast<std::uint32_t>(v);
}

bool to_bool(const pyb::handle& value) {
    if (const auto truth = bool_value(value)) return *truth;
    refuse_conversion(value, "bool");
}

std::string to_str(const pyb::handle& value) {
    if (!PyUnicode_Check(value.ptr())) refuse_conversion(value, "str");
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (!data) throw pyb::error_already_set();
    return std::string(data, static_cast<std::size_t>(size));
}

pyb::dict to_dict(const pyb::handle& value) {
    if (!PyDict_Check(value.ptr())) refuse_conversion(value, "dict");
    return pyb::reinterpret_borrow<pyb::dict>(value);
}

pyb::dict to_dict(const pyb::handle& value, std::span<const std::string_view> known, const char* name) {
    pyb::dict dict = to_dict(value);
    refuse_unknown_keys(dict, name, known);
    return dict;
}

namespace detail {

pyb::tuple tuple_of_length(const pyb::handle& value, std::size_t length) {
    if (!PyTuple_Check(value.ptr())) refuse_conversion(value, "tuple");
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    if (items.size() != length)
        throw pyb::value_error("expected tuple of length " + std::to_string(length) + ", but got tuple of length " +
                               std::to_string(items.size()));
    return items;
}

[[noreturn]] void raise_named_type_error(const char* name, pyb::error_already_set& error) {
    const std::string message = pyb::str(error.value()).cast<std::string>();
    pyb::object renamed = exception_object(PyExc_TypeError, std::string("argument '") + name + "': " + message);
    if (PyObject* cause = PyException_GetCause(error.value().ptr())) PyException_SetCause(renamed.ptr(), cause);
    raise_exception(renamed);
}

[[noreturn]] void raise_named_type_error(const char* name, const char* message) {
    raise_exception(PyExc_TypeError, std::string("argument '") + name + "': " + message);
}

pyb::array checked_array(const pyb::handle& value, const pyb::dtype& dtype, const char* dtype_name,
                         pyb::ssize_t dimensions) {
    if (!pyb::isinstance<pyb::array>(value))
        throw pyb::type_error("'" + convention_type_name(value) + "' object cannot be converted to 'PyArray<" +
                              std::string(dtype_name) + ", " + std::to_string(dimensions) + "D>'");
    auto array = pyb::reinterpret_borrow<pyb::array>(value);
    // dtype equality is NumPy's equivalence: '<f4' and '=f4' here, not '>f4'.
    const int same = PyObject_RichCompareBool(array.dtype().ptr(), dtype.ptr(), Py_EQ);
    if (same < 0) throw pyb::error_already_set();
    if (same == 0)
        throw pyb::type_error("type mismatch: expected an array of " + std::string(dtype_name) + ", got " +
                              pyb::str(array.dtype()).cast<std::string>());
    if (array.ndim() != dimensions)
        throw pyb::type_error("dimensionality mismatch: expected " + std::to_string(dimensions) + ", got " +
                              std::to_string(array.ndim()));
    return array;
}

[[noreturn]] void raise_fault(const char* message) { raise_exception(PyExc_RuntimeError, message); }

std::optional<pyb::object> dict_item(const pyb::handle& dict, const char* key) {
    const pyb::str name(key);
    PyObject* found = PyDict_GetItemWithError(dict.ptr(), name.ptr());
    if (!found) {
        if (PyErr_Occurred()) throw pyb::error_already_set();
        return std::nullopt;
    }
    return pyb::reinterpret_borrow<pyb::object>(found);
}

}  // namespace detail

pyb::object required_item(const pyb::handle& object, const char* key) {
    const pyb::str name(key);
    PyObject* item = PyObject_GetItem(object.ptr(), name.ptr());
    if (!item) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(item);
}

std::optional<pyb::object> key_or_attribute(const pyb::handle& camera, const char* key) {
    if (PyDict_Check(camera.ptr())) {
        if (auto found = detail::dict_item(camera, key)) return found;
    }
    PyObject* attribute = PyObject_GetAttrString(camera.ptr(), key);
    if (!attribute) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw pyb::error_already_set();
        PyErr_Clear();
        return std::nullopt;
    }
    return pyb::reinterpret_steal<pyb::object>(attribute);
}

[[noreturn]] void raise_prefixed(std::string_view prefix, const Error& error) {
    raise_runtime_or_budget(prefix, error);
}

}  // namespace qv::py::tracing
