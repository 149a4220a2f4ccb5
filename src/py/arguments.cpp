#include "py/arguments.hpp"

#include <limits>

namespace qv::py {

namespace {

std::string type_name(const pyb::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

}  // namespace

std::string text_argument(const pyb::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr())) {
        throw pyb::type_error(std::string("argument '") + name + "' must be str, not " + type_name(value));
    }
    return value.cast<std::string>();
}

std::uint32_t u32_argument(const pyb::handle& value, const char* name) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
        throw pyb::type_error(std::string("argument '") + name + "' must be int, not " + type_name(value));
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
        PyErr_Clear();
        PyErr_SetString(PyExc_OverflowError,
                        (std::string("argument '") + name + "' is out of range for an unsigned 32-bit integer").c_str());
        throw pyb::error_already_set();
    }
    return static_cast<std::uint32_t>(v);
}

std::vector<std::uint8_t> bytes_argument(const pyb::handle& value, const char* name) {
    const auto refuse = [&] {
        return pyb::type_error(std::string("argument '") + name + "' must be bytes or a sequence of integers 0 to 255, not " +
                               type_name(value));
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

float f32_argument(const pyb::handle& value, const char* name) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw pyb::error_already_set();
        PyErr_Clear();
        throw pyb::type_error(std::string("argument '") + name + "' must be float, not " + type_name(value));
    }
    return static_cast<float>(v);
}

std::array<float, 3> f32_tuple3_argument(const pyb::handle& value, const char* name) {
    if (!PyTuple_Check(value.ptr()))
        throw pyb::type_error(std::string("argument '") + name + "' must be a tuple of 3 floats, not " +
                              type_name(value));
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    if (items.size() != 3)
        throw pyb::value_error("expected a sequence of length 3 (got " + std::to_string(items.size()) + ")");
    return {f32_argument(items[0], name), f32_argument(items[1], name), f32_argument(items[2], name)};
}

std::vector<float> f32_sequence_argument(const pyb::handle& value, const char* name) {
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr()))
        throw pyb::type_error(std::string("argument '") + name + "' must be a sequence of floats, not " +
                              type_name(value));
    std::vector<float> out;
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) out.push_back(f32_argument(item, name));
    return out;
}

}  // namespace qv::py
