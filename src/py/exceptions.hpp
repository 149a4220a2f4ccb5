// The module's Python exception types and the conversion of engine errors
// into Python exceptions. This is the only place where a Python error is set:
// binding files raise through these functions (or throw pybind11's argument
// errors), never through the interpreter's error calls.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::py {

namespace pyb = pybind11;

// Exception types, created once per process on first need.
PyObject* memory_budget_exceeded_type();
PyObject* degraded_capability_type();
PyObject* transform_failed_type();
// Raised for broken invariants of the program (not bad input); derived from
// BaseException so that ordinary `except Exception` handlers do not swallow it.
PyObject* internal_fault_type();

// How the text of a RuntimeError is written.
enum class ErrorText {
    Labelled,  // "[Label] Device error: m", the form of GPU work's failures
    Display,   // "Device error: m"
    Bare,      // "m"
    Full,      // "m: cause: deeper cause"
};

// The text of an error as `text` writes it.
std::string error_text(const Error& error, ErrorText text);

// The display text of an error whose message may already carry the budget's
// prefix ("Memory budget exceeded: ..." from the books, or a frame check
// quoting them): then the message alone, so that the prefix shows once.
std::string single_prefix_display(const Error& error);

// For entries whose failures are RuntimeErrors of display text: a budget
// refusal is MemoryBudgetExceeded (a RuntimeError) with `prefix` and the
// single-prefix text, anything else RuntimeError with `prefix` and the
// display text.
[[noreturn]] void raise_runtime_or_budget(std::string_view prefix, const Error& error);

// Sets the Python error for an engine error. Running out of memory is
// MemoryError with the full chain, whatever the kind. Otherwise the kind
// decides the type: InvalidArgument -> ValueError, Budget ->
// MemoryBudgetExceeded and DegradedCapability -> DegradedCapability, each
// with the bare message (the full chain with ErrorText::Full); every other
// kind -> RuntimeError, whose text `text` chooses.
void set_py_error(const Error& error, ErrorText text = ErrorText::Labelled);

// The same, as the exception a binding body throws to pybind11.
[[noreturn]] void raise(const Error& error, ErrorText text = ErrorText::Labelled);

// Returns the value of a result, or raises its error.
template <class T>
T unwrap(Result<T>&& result, ErrorText text = ErrorText::Labelled) {
    if (!result.ok()) raise(result.error(), text);
    return std::move(result).value();
}
inline void unwrap(Result<void>&& result, ErrorText text = ErrorText::Labelled) {
    if (!result.ok()) raise(result.error(), text);
}

// For the functions whose contract names one exception type whatever the
// engine error's kind (store failures as RuntimeError, an unreadable
// environment map as OSError, ...): `type` with the error's text. Running
// out of memory is no failure of the function's own: it stays MemoryError.
[[noreturn]] void raise_as(PyObject* type, const Error& error, ErrorText text);

// An exception of `type` with `message`, for failures that are not engine
// errors (an object used the wrong way, an argument out of range). The
// message may hold any bytes: what is not UTF-8 is shown escaped.
void set_exception(PyObject* type, std::string_view message);
[[noreturn]] void raise_exception(PyObject* type, std::string_view message);
// An exception instance of `type` with `message` as its one argument, for
// callers that set attributes on it before raising it.
pyb::object exception_object(PyObject* type, std::string_view message);
// Raises an exception object built by the caller (its type is its class).
[[noreturn]] void raise_exception(const pyb::object& exception);

// Sets the Python error for a native exception that escaped a binding body.
// Running out of memory (std::bad_alloc, or a std::length_error: a size too
// large to allocate at all) raises MemoryError, which `except Exception`
// catches like any refusal: inputs can cause it. Anything else is a broken
// invariant and raises the internal fault with the exception's text.
void set_native_exception_error(const std::exception& e);

// Routes every native exception that escapes one of this module's binding
// bodies through set_native_exception_error (pybind11's own errors pass
// unchanged); other extensions' exceptions are left to their translators.
void install_internal_fault_translator();

// Lock held, a Python error set (the exception a signal handler raised while
// a native call asked whether to stop): takes the error and keeps it; the
// next error this module raises is that exception instead, since the native
// error that follows is the call stopping for it. A second one replaces the
// first.
void keep_interrupt_error() noexcept;

// Lock held, an error set by a conversion that failed (PyFloat_AsDouble, an
// iteration, a lookup). A conversion that refuses the value's type or
// value (TypeError, ValueError, OverflowError, or `expected`, such as
// AttributeError for a lookup that finds nothing) is cleared, so that the
// caller may try another form or raise its own error; any other error (a
// KeyboardInterrupt taken in a __float__ or __index__, a MemoryError, a
// user method's own failure) is not the value's refusal and is thrown as
// it stands. Does nothing when no error is set.
void clear_conversion_error(PyObject* expected = nullptr);

// The same for an error already taken from the interpreter: true when it is
// such a refusal (the caller drops it); otherwise rethrows it.
bool conversion_refusal(const pyb::error_already_set& error, PyObject* expected = nullptr);

}  // namespace qv::py
