// The module's Python exception types and the conversion of engine errors
// into Python exceptions. This is the only place where an engine error
// becomes an exception.
#pragma once

#include <pybind11/pybind11.h>

#include "core/error.hpp"

namespace qv::py {

namespace pyb = pybind11;

// Exception types, created once per process on first need.
PyObject* memory_budget_exceeded_type();
PyObject* degraded_capability_type();
PyObject* transform_failed_type();
// Raised for broken invariants of the program (not bad input); derived from
// BaseException so that ordinary `except Exception` handlers do not swallow it.
PyObject* internal_fault_type();

// Sets the Python error for a RenderError: Budget -> MemoryBudgetExceeded and
// DegradedCapability -> DegradedCapability with the bare message, every other
// kind -> RuntimeError "[Label] Display text".
void set_py_error(const RenderError& error);
// Sets RuntimeError with the Display text alone, whatever the kind.
void set_plain_py_error(const RenderError& error);
// Sets RuntimeError with the bare message, without the kind's prefix.
void set_bare_py_error(const RenderError& error);
// A RenderError carried with a context: converts like the RenderError itself.
void set_py_error(const ContextError& error);

// The same, as the exception a binding body throws to pybind11.
[[noreturn]] void raise(const RenderError& error);
[[noreturn]] void raise_plain(const RenderError& error);
[[noreturn]] void raise_bare(const RenderError& error);

// Returns the value of a result, or raises its error.
template <class T>
T unwrap(RenderResult<T>&& result) {
    if (!result.ok()) raise(result.error());
    return std::move(result).value();
}
inline void unwrap(RenderResult<void>&& result) {
    if (!result.ok()) raise(result.error());
}

// Turns any native exception that escapes a binding body (a broken
// invariant) into the internal-fault exception carrying its text.
void install_internal_fault_translator();

}  // namespace qv::py
