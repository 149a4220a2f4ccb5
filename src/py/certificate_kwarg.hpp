// The `certificate=` argument of render entry points: None or False asks for
// nothing, True builds the certificate object, a path builds it and writes
// it there. The surrounding Python package does the building and writing.
#pragma once

#include <pybind11/pybind11.h>

namespace qv::py {

// Raises the package's exception, or TypeError for a value that is neither
// a bool, None, a str nor an os.PathLike.
void emit_certificate_for_kwarg(const pybind11::handle& certificate);

}  // namespace qv::py
