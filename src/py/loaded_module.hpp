// The Python modules engine code calls into (the package's degradation sink
// and certificate builders, standard library helpers) are taken from
// sys.modules: the package imports its modules when it is itself imported,
// and anything else is imported by its first use, so a call does not import
// again. Imports are where a thread waits for another thread's unfinished
// import of the same module, and each one runs Python code that lets other
// threads go on.
#pragma once

#include <pybind11/pybind11.h>

namespace qv::py {

namespace pyb = pybind11;

// The module named `name` as sys.modules holds it, imported only when it is
// not there yet (or is None there, which makes the import raise). Called with
// the interpreter lock held and no engine lock; a failed import raises
// pyb::error_already_set.
pyb::module_ loaded_module(const char* name);

}  // namespace qv::py
