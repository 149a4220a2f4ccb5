// The interpreter's entry point for the module. Written by hand rather than
// with pybind11's module macro because the module object must be built once
// per process (see module_object.hpp).
#include <Python.h>

#include "py/module_object.hpp"

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__quarvex() {
    return qv::py::create_module_once();
}
