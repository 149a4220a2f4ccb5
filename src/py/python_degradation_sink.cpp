#include "py/python_degradation_sink.hpp"

#include <pybind11/pybind11.h>

#include <string>

#include "certificate/python_sink.hpp"
#include "util/log.hpp"

namespace qv::py {

namespace pyb = pybind11;

namespace {

constexpr const char* kCertificateLogTarget = "quarvex::core::certificate";

void notify(std::string_view method) {
    if (!Py_IsInitialized()) return;
    pyb::gil_scoped_acquire gil;
    pyb::object sink;
    try {
        sink = pyb::module_::import("quarvex._degradation");
    } catch (pyb::error_already_set& e) {
        const std::string text = e.what();
        log::record(log::Level::Debug, kCertificateLogTarget, [&] { return "Python degradation sink unavailable: " + text; });
        return;
    }
    try {
        sink.attr(std::string(method).c_str())();
    } catch (pyb::error_already_set& e) {
        const std::string text = e.what();
        log::record(log::Level::Warn, kCertificateLogTarget, [&] {
            return "Python degradation capture " + std::string(method) + " failed: " + text;
        });
    }
}

}  // namespace

void install_python_degradation_sink() { certificate::set_python_degradation_notifier(&notify); }

}  // namespace qv::py
