/*
 * Forwards an engine error to raise_runtime_or_budget with an empty label, never returning.
 */
#include "py/vector/vector_runtime_error.hpp"

#include <Python.h>

#include "py/exceptions.hpp"

namespace qv::py::vector {

void vector_runtime_err(const Error& error) { raise_runtime_or_budget("", error); }

}  // namespace qv::py::vector
