#include "py/terrain/attribute_reading.hpp"

#include "py/overlay/overlay_layer_object.hpp"
#include "py/exceptions.hpp"

namespace qv::py::terrain {

namespace {

bool is_python_text(const pyb::handle& value) { return PyUnicode_Check(value.ptr()) != 0; }

std::string python_repr(const pyb::handle& value) { return pyb::repr(value).cast<std::string>(); }

}  // namespace

pyb::object read_required(const pyb::handle& object, const char* name) {
    PyObject* value = PyObject_GetAttrString(object.ptr(), name);
    if (value == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(value);
}

std::optional<pyb::object> read_optional(const pyb::handle& object, const char* name) {
    PyObject* value = PyObject_GetAttrString(object.ptr(), name);
    if (value == nullptr) {
        // An optional group or attribute that cannot be read, however its
        // object fails (a missing name, a __getattr__ that raises), is
        // absent; only an interrupt or an exit goes on up.
        clear_conversion_error(PyExc_Exception);
        return std::nullopt;
    }
    return pyb::reinterpret_steal<pyb::object>(value);
}

std::optional<pyb::object> read_optional_none(const pyb::handle& object, const char* name) {
    auto value = read_optional(object, name);
    if (value && value->is_none()) return std::nullopt;
    return value;
}

std::optional<pyb::object> read_if_present(const pyb::handle& object, const char* name) {
    PyObject* value = PyObject_GetAttrString(object.ptr(), name);
    if (value == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw pyb::error_already_set();
        PyErr_Clear();
        return std::nullopt;
    }
    return pyb::reinterpret_steal<pyb::object>(value);
}

float to_finite_f32(const pyb::handle& value, const char* name) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        clear_conversion_error();
        refuse(qv::terrain::params::float_value_error(name));
    }
    return checked(qv::terrain::params::finite_f32(v, name));
}

foundation::math::Vec3 list_to_vec3(const pyb::handle& value, const char* name) {
    std::vector<float> items;
    if (!lenient_try([&] { items = interpreter_f32_list(value, name); }))
        refuse(qv::terrain::params::vec3_conversion_error(name, python_repr(value)));
    return checked(qv::terrain::params::finite_vec3(items, name));
}

F32Pair tuple_to_f32_pair(const pyb::handle& value, const char* name) {
    std::array<float, 2> pair{};
    if (!lenient_try([&] { pair = pair_argument<float>(value, name, [](const pyb::handle& v) { return interpreter_f32(v); }); }))
        refuse(qv::terrain::params::f32_pair_conversion_error(name, python_repr(value)));
    return checked(qv::terrain::params::finite_f32_pair(pair[0], pair[1], name));
}

std::vector<pyb::object> extract_overlays(const pyb::handle& value) {
    std::vector<pyb::object> layers;
    if (value.is_none()) return layers;
    const bool accepted = lenient_try([&] {
        if (is_python_text(value) || !PySequence_Check(value.ptr())) throw pyb::type_error("not a sequence");
        for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
            if (!overlay::is_overlay_layer(item)) throw pyb::type_error("not an overlay layer");
            layers.push_back(pyb::reinterpret_borrow<pyb::object>(item));
        }
    });
    if (!accepted) refuse(qv::terrain::params::overlays_error());
    return layers;
}

std::optional<std::string> optional_path(const pyb::handle& object, const char* name) {
    const auto value = read_optional(object, name);
    if (!value || !is_python_text(*value)) return std::nullopt;
    std::string text;
    if (!lenient_try([&] { text = value->cast<std::string>(); }) || text.empty()) return std::nullopt;
    // Whatever the mode, a path the operating system would cut short at a
    // null character (and so open another file) is refused.
    return text_path_argument(*value, name);
}

bool lenient_try(const std::function<void()>& convert) {
    try {
        convert();
        return true;
    } catch (const pyb::error_already_set& error) {
        // The lenient forms take any ordinary failure of the value (a wrong
        // type, an attribute that cannot be read) as its refusal; only an
        // interrupt or an exit goes on up.
        (void)conversion_refusal(error, PyExc_Exception);
    } catch (const pyb::builtin_exception&) {  // the binding layer's own conversion errors
    }
    clear_conversion_error(PyExc_Exception);
    return false;
}

}  // namespace qv::py::terrain
