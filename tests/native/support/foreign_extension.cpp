// A second pybind11 extension, unrelated to the engine: its functions throw
// C++ exceptions that its own pybind11 translation (the default one) turns
// into Python errors. The Python tests import it beside the engine's module
// to see that the engine's translators are not applied to it.
#include <pybind11/pybind11.h>

#include <stdexcept>

namespace {

struct NotAStandardException {};

}  // namespace

PYBIND11_MODULE(foreign_extension, m) {
    m.def("throw_runtime_error", [] { throw std::runtime_error("foreign runtime error"); });
    m.def("throw_invalid_argument", [] { throw std::invalid_argument("foreign invalid argument"); });
    m.def("throw_out_of_range", [] { throw std::out_of_range("foreign out of range"); });
    m.def("throw_logic_error", [] { throw std::logic_error("foreign logic error"); });
    m.def("throw_unknown", [] { throw NotAStandardException{}; });
}
