#include "py/python_degradation_sink.hpp"

#include <pybind11/pybind11.h>

#include <string>

#include "repro/certificate/python_sink.hpp"
#include "py/interrupt_probe.hpp"
#include "py/loaded_module.hpp"
#include "foundation/util/log.hpp"

namespace qv::py {

namespace pyb = pybind11;

namespace {

constexpr const char* kCertificateLogTarget = "quarvex::core::certificate";
constexpr const char* kSinkModule = "quarvex._degradation";

// The failure of the current (or last) capture of this thread.
std::optional<std::string>& capture_failure() {
    thread_local std::optional<std::string> failure;
    return failure;
}

// The package itself cannot be found: the module runs without it, and no
// Python code can be waiting for the boundaries.
bool package_absent(pyb::error_already_set& error) {
    if (!error.matches(PyExc_ModuleNotFoundError)) return false;
    const pyb::object name = error.value().attr("name");
    return !name.is_none() && pyb::str(name).cast<std::string>() == "quarvex";
}

void sink_failed(std::string text) {
    foundation::util::log::record(foundation::util::log::Level::Warn, kCertificateLogTarget, [&] { return text; });
    if (!capture_failure()) capture_failure() = std::move(text);
}

void notify(std::string_view method) {
    if (!Py_IsInitialized()) return;
    pyb::gil_scoped_acquire gil;
    if (method == "begin_capture") capture_failure().reset();
    pyb::object sink;
    try {
        sink = loaded_module(kSinkModule);
    } catch (pyb::error_already_set& e) {
        if (defer_interrupt(e)) return;
        if (package_absent(e)) {
            foundation::util::log::record(foundation::util::log::Level::Debug, kCertificateLogTarget, [] { return "Python degradation sink absent: no quarvex package"; });
            return;
        }
        sink_failed(std::string("the Python degradation sink '") + kSinkModule + "' could not be imported: " + e.what());
        return;
    }
    try {
        sink.attr(std::string(method).c_str())();
    } catch (pyb::error_already_set& e) {
        // A Ctrl-C taken inside the sink is the user's, not the sink's failure.
        if (defer_interrupt(e)) return;
        sink_failed("Python degradation capture " + std::string(method) + " failed: " + e.what());
    }
}

}  // namespace

void install_python_degradation_sink() { repro::certificate::set_python_degradation_notifier(&notify); }

std::optional<std::string> python_degradation_sink_failure() { return capture_failure(); }

}  // namespace qv::py
