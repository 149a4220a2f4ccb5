// The Python class AtmosphereLutHandle: an immutable, read-only mapping
// around one validated runtime table set. Renderers that accept the object
// read the wrapped handle back from it.
#pragma once

#include <pybind11/pybind11.h>

#include "render/atmosphere/runtime_handle.hpp"

namespace qv::py::atmosphere {

namespace pyb = pybind11;

struct PyAtmosphereLutHandle {
    render::atmosphere::AtmosphereLutHandle handle;
};

// A new Python object around the handle (the module's classes must be
// registered, as they are once it is imported).
pyb::object lut_handle_to_python(render::atmosphere::AtmosphereLutHandle handle);

pyb::object atmosphere_lut_handle_type(pyb::module_& m);

}  // namespace qv::py::atmosphere
