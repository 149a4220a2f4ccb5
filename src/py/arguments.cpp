#include "py/arguments.hpp"

#include <cstring>
#include <limits>

namespace qv::py {

std::string python_type_name(const pyb::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

namespace {

[[noreturn]] void raise_overflow(const char* name) {
    PyErr_Clear();
    PyErr_SetString(PyExc_OverflowError,
                    (std::string("argument '") + name + "' is out of range for an unsigned 32-bit integer").c_str());
    throw pyb::error_already_set();
}

bool is_text(const pyb::handle& value) { return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()); }

// The items of a sequence of numbers; a text is not one.
pyb::sequence number_sequence(const pyb::handle& value, const char* name) {
    if (is_text(value) || !PySequence_Check(value.ptr()))
        throw pyb::type_error(std::string("argument '") + name + "' must be a sequence of numbers, not " +
                              python_type_name(value));
    return pyb::reinterpret_borrow<pyb::sequence>(value);
}

[[noreturn]] void raise_length(std::size_t expected, std::size_t got) {
    throw pyb::value_error("expected a sequence of length " + std::to_string(expected) + " (got " +
                           std::to_string(got) + ")");
}

}  // namespace

std::string text_argument(const pyb::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr())) {
        throw pyb::type_error(std::string("argument '") + name + "' must be str, not " + python_type_name(value));
    }
    return value.cast<std::string>();
}

std::uint32_t u32_argument(const pyb::handle& value, const char* name) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
        throw pyb::type_error(std::string("argument '") + name + "' must be int, not " + python_type_name(value));
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
        raise_overflow(name);
    return static_cast<std::uint32_t>(v);
}

double double_argument(const pyb::handle& value, const char* name) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        // An int too large for a double, or a failing conversion method,
        // keeps its own error.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw pyb::error_already_set();
        PyErr_Clear();
        throw pyb::type_error(std::string("argument '") + name + "' must be float, not " + python_type_name(value));
    }
    return v;
}

std::uint64_t u64_argument(const pyb::handle& value, const char* name) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
        throw pyb::type_error(std::string("argument '") + name + "' must be int, not " + python_type_name(value));
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(value.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_SetString(PyExc_OverflowError,
                        (std::string("argument '") + name + "' is out of range for an unsigned 64-bit integer").c_str());
        throw pyb::error_already_set();
    }
    return v;
}

float float_argument(const pyb::handle& value, const char* name) {
    static_assert(std::numeric_limits<float>::is_iec559, "narrowing relies on IEEE rounding to infinity");
    return static_cast<float>(double_argument(value, name));
}

bool bool_argument(const pyb::handle& value, const char* name) {
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    // NumPy's scalar boolean (numpy.bool, numpy.bool_ before NumPy 2).
    const char* type = Py_TYPE(value.ptr())->tp_name;
    if (std::strcmp(type, "numpy.bool") == 0 || std::strcmp(type, "numpy.bool_") == 0) {
        const int truth = PyObject_IsTrue(value.ptr());
        if (truth < 0) throw pyb::error_already_set();
        return truth == 1;
    }
    throw pyb::type_error(std::string("argument '") + name + "' must be bool, not " + python_type_name(value));
}

std::uint32_t u32_index_argument(const pyb::handle& value, const char* name) {
    if (!PyIndex_Check(value.ptr()))
        throw pyb::type_error(std::string("argument '") + name + "' must be int, not " + python_type_name(value));
    const auto index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    if (!index) throw pyb::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
    if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
        raise_overflow(name);
    return static_cast<std::uint32_t>(v);
}

namespace {

// The int an object stands for through its index conversion.
pyb::object index_value(const pyb::handle& value, const char* name) {
    if (!PyIndex_Check(value.ptr()))
        throw pyb::type_error(std::string("argument '") + name + "' must be int, not " + python_type_name(value));
    auto index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    if (!index) throw pyb::error_already_set();
    return index;
}

}  // namespace

std::uint64_t u64_index_argument(const pyb::handle& value, const char* name) {
    const pyb::object index = index_value(value, name);
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_SetString(PyExc_OverflowError,
                        (std::string("argument '") + name + "' is out of range for an unsigned 64-bit integer").c_str());
        throw pyb::error_already_set();
    }
    return v;
}

std::int64_t i64_index_argument(const pyb::handle& value, const char* name) {
    const pyb::object index = index_value(value, name);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
    if (overflow != 0) {
        PyErr_SetString(PyExc_OverflowError,
                        (std::string("argument '") + name + "' is out of range for a signed 64-bit integer").c_str());
        throw pyb::error_already_set();
    }
    return v;
}

std::vector<float> float_list_argument(const pyb::handle& value, const char* name) {
    const auto items = number_sequence(value, name);
    std::vector<float> out;
    out.reserve(items.size());
    for (auto item : items) out.push_back(float_argument(item, name));
    return out;
}

std::array<float, 3> float3_argument(const pyb::handle& value, const char* name) {
    const auto items = number_sequence(value, name);
    if (items.size() != 3) raise_length(3, items.size());
    std::array<float, 3> out;
    for (std::size_t i = 0; i < 3; ++i) out[i] = float_argument(items[i], name);
    return out;
}

std::array<float, 3> float3_tuple_argument(const pyb::handle& value, const char* name) {
    const auto items = double3_tuple_argument(value, name);
    return {static_cast<float>(items[0]), static_cast<float>(items[1]), static_cast<float>(items[2])};
}

std::array<double, 3> double3_tuple_argument(const pyb::handle& value, const char* name) {
    if (!PyTuple_Check(value.ptr()))
        throw pyb::type_error(std::string("argument '") + name + "' must be a tuple of 3 numbers, not " +
                              python_type_name(value));
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    if (items.size() != 3) raise_length(3, items.size());
    std::array<double, 3> out;
    for (std::size_t i = 0; i < 3; ++i) out[i] = double_argument(items[i], name);
    return out;
}

std::vector<double> number_tuple_argument(const pyb::handle& value, const char* name, std::size_t size) {
    const auto refuse = [&] {
        std::string got = python_type_name(value);
        if (PyTuple_Check(value.ptr())) got = "a tuple of " + std::to_string(PyTuple_GET_SIZE(value.ptr()));
        return pyb::type_error(std::string("argument '") + name + "' must be a tuple of " + std::to_string(size) +
                               " numbers, not " + got);
    };
    if (!PyTuple_Check(value.ptr())) throw refuse();
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    if (items.size() != size) throw refuse();
    std::vector<double> out;
    out.reserve(size);
    for (auto item : items) out.push_back(double_argument(item, name));
    return out;
}

std::vector<double> double_list_argument(const pyb::handle& value, const char* name) {
    const auto items = number_sequence(value, name);
    std::vector<double> out;
    out.reserve(items.size());
    for (auto item : items) out.push_back(double_argument(item, name));
    return out;
}

std::array<double, 3> double3_argument(const pyb::handle& value, const char* name) {
    const auto items = number_sequence(value, name);
    if (items.size() != 3) raise_length(3, items.size());
    std::array<double, 3> out;
    for (std::size_t i = 0; i < 3; ++i) out[i] = double_argument(items[i], name);
    return out;
}

std::vector<std::uint8_t> u8_list_argument(const pyb::handle& value, const char* name) {
    const auto refuse = [&](const pyb::handle& what) {
        return pyb::type_error(std::string("argument '") + name + "' must be a sequence of integers, not " +
                               python_type_name(what));
    };
    if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) throw refuse(value);
    std::vector<std::uint8_t> out;
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
        if (!PyLong_Check(item.ptr()) || PyBool_Check(item.ptr())) throw refuse(item);
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
        if (overflow != 0 || v < 0 || v > 255) {
            PyErr_Clear();
            const std::string message =
                std::string("argument '") + name + "' holds a value out of range for an unsigned 8-bit integer";
            PyErr_SetString(PyExc_OverflowError, message.c_str());
            throw pyb::error_already_set();
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::vector<pyb::object> sequence_argument(const pyb::handle& value, const char* name,
                                           std::optional<std::size_t> length) {
    if (is_text(value) || !PySequence_Check(value.ptr()))
        throw pyb::type_error(std::string("argument '") + name + "' must be a sequence, not " + python_type_name(value));
    std::vector<pyb::object> items;
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) items.push_back(pyb::reinterpret_borrow<pyb::object>(item));
    if (length && items.size() != *length) raise_length(*length, items.size());
    return items;
}

std::vector<std::uint8_t> bytes_argument(const pyb::handle& value, const char* name) {
    const auto refuse = [&] {
        return pyb::type_error(std::string("argument '") + name + "' must be bytes or a sequence of integers 0 to 255, not " +
                               python_type_name(value));
    };
    if (PyUnicode_Check(value.ptr())) throw refuse();
    if (PyBytes_Check(value.ptr())) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(value.ptr()));
        return std::vector<std::uint8_t>(data, data + PyBytes_GET_SIZE(value.ptr()));
    }
    if (PyByteArray_Check(value.ptr())) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(value.ptr()));
        return std::vector<std::uint8_t>(data, data + PyByteArray_GET_SIZE(value.ptr()));
    }
    if (!PySequence_Check(value.ptr())) throw refuse();
    std::vector<std::uint8_t> out;
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
        if (!PyLong_Check(item.ptr()) || PyBool_Check(item.ptr())) throw refuse();
        const long v = PyLong_AsLong(item.ptr());
        if (v < 0 || v > 255) {
            PyErr_Clear();
            throw refuse();
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace qv::py
