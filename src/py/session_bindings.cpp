// The Session class: a Python handle on the process GPU context.
#include "context/session.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py {

namespace {

using context::Session;

bool window_argument(const pyb::object& value) {
    if (!PyBool_Check(value.ptr())) {
        throw pyb::type_error(std::string("argument 'window' must be bool, not ") + Py_TYPE(value.ptr())->tp_name);
    }
    return value.ptr() == Py_True;
}

std::optional<std::string> backend_argument(const pyb::object& value) {
    if (value.is_none()) return std::nullopt;
    if (!PyUnicode_Check(value.ptr())) {
        throw pyb::type_error(std::string("argument 'backend' must be str or None, not ") +
                              Py_TYPE(value.ptr())->tp_name);
    }
    return value.cast<std::string>();
}

Session open_session(const pyb::object& window, const pyb::object& backend) {
    auto opened = Session::open(window_argument(window), backend_argument(backend));
    if (opened) return std::move(opened).value();
    auto& error = opened.error();
    if (const auto* refusal = std::get_if<Session::Refusal>(&error)) {
        if (refusal->kind == Session::Refusal::Kind::WindowUnsupported) {
            PyErr_SetString(PyExc_NotImplementedError, refusal->message.c_str());
        } else {
            PyErr_SetString(PyExc_RuntimeError, refusal->message.c_str());
        }
        throw pyb::error_already_set();
    }
    raise(std::get<RenderError>(error));
}

pyb::object session_type(pyb::module_& m) {
    // Built once per process: a failed import followed by a retry reuses it.
    static pyb::object type = [&] {
        pyb::class_<Session> cls(m, "Session", pyb::is_final(),
                                 "Session(window=False, backend=None)\n--\n\nGPU session managing device lifecycle.");
        cls.def(pyb::init(&open_session), pyb::arg("window") = false, pyb::arg("backend") = pyb::none(),
                "__init__(self, window=False, backend=None)\n--\n\n");
        cls.def("info", [](const Session& s) { return unwrap(s.info()); }, "info($self)\n--\n\n");
        cls.def_property_readonly(
            "adapter_name", [](const Session& s) { return unwrap(s.adapter_info()).name; });
        cls.def_property_readonly("backend", [](const Session& s) {
            return std::string(gpu::display_name(unwrap(s.adapter_info()).backend));
        });
        cls.def_property_readonly("device_type", [](const Session& s) {
            return std::string(gpu::display_name(unwrap(s.adapter_info()).device_type));
        });
        cls.def("__repr__", [](const Session& s) { return unwrap(s.info()); }, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void contribute_session(BindingCatalog& catalog) { catalog.add_class("Session", &session_type); }

}  // namespace qv::py
