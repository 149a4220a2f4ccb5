// The module object behind the interpreter's entry point: kept apart from the
// entry point so that the entry point needs nothing but the interpreter's
// header and compiles in an instant wherever it is linked.
#pragma once

#include <Python.h>

namespace qv::py {

// The module, created on first call and the same object on every later one
// (a new reference); null with the Python error set on failure.
PyObject* create_module_once();

}  // namespace qv::py
