// The Session class: a Python handle on the process GPU context.
#include "gpu/context/session.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py {

namespace {

using gpu::context::Session;

// Factory for Session.__init__. Session::open fails in two ways, held in one variant: a Refusal,
// which becomes a Python exception chosen by its kind, or a general Error, which goes through
// raise.
Session open_session(const pyb::object& window, const pyb::object& backend) {
    const bool wants_window = bool_argument(window, "window");
    auto opened = Session::open(wants_window, optional_text_argument(backend, "backend"));
    if (opened) return std::move(opened).value();
    auto& error = opened.error();
    if (const auto* refusal = std::get_if<Session::Refusal>(&error)) {
        // Only WindowUnsupported becomes NotImplementedError, so callers can tell a window that is
        // not supported from other refusals, which give RuntimeError. This window is a new local
        // that hides the parameter.
        const bool window = refusal->kind == Session::Refusal::Kind::WindowUnsupported;
        raise_exception(window ? PyExc_NotImplementedError : PyExc_RuntimeError, refusal->message);
    }
    // The variant holds an Error here, since the Refusal case has already raised.
    raise(std::get<Error>(error));
}

pyb::object session_type(pyb::module_& m) {
    // Built once per process: a failed import followed by a retry reuses it.
    static pyb::object type = [&] {
        // is_final keeps Python code from subclassing Session.
        pyb::class_<Session> cls(m, "Session", pyb::is_final(),
                                 "Session(window=False, backend=None)\n--\n\nGPU session managing device lifecycle.");
        cls.def(pyb::init(&open_session), pyb::arg("window") = false, pyb::arg("backend") = pyb::none(),
                "__init__(self, window=False, backend=None)\n--\n\n");
        cls.def("info", [](const Session& s) { return unwrap(s.info()); },
                "info($self)\n--\n\n"
                "A one-line summary of the session's adapter.\n\n"
                "Returns:\n    A str: Session(backend=..., device='...', type=..., window=false).");
        // The lambda's return type is deduced as a plain value, so the name is copied out and does
        // not refer into the adapter info after the call.
        cls.def_property_readonly(
            "adapter_name", [](const Session& s) { return unwrap(s.adapter_info()).name; },
            "The name of the GPU adapter the session renders on.");
        // Like device_type below, asks the session on each read and keeps no copy; std::string
        // makes the display name an owned text that converts to a Python str.
        cls.def_property_readonly("backend", [](const Session& s) {
            return std::string(gpu::display_name(unwrap(s.adapter_info()).backend));
        }, "The adapter's graphics backend: Vulkan, Metal, Dx12, Gl or BrowserWebGpu.");
        cls.def_property_readonly("device_type", [](const Session& s) {
            return std::string(gpu::display_name(unwrap(s.adapter_info()).device_type));
        }, "The adapter's kind: DiscreteGpu, IntegratedGpu, VirtualGpu, Cpu or Other.");
        // Same text as info(), so printing a session and calling info() agree.
        cls.def("__repr__", [](const Session& s) { return unwrap(s.info()); }, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void contribute_session(BindingCatalog& catalog) { catalog.add_class("Session", &session_type); }

}  // namespace qv::py
