#include "py/exceptions.hpp"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/core/interruption.hpp"

namespace qv::py {

namespace {

PyObject* new_exception_type(const char* qualified_name, PyObject* base, const char* doc = nullptr) {
    PyObject* type = PyErr_NewExceptionWithDoc(qualified_name, doc, base, nullptr);
    if (!type) throw pyb::error_already_set();
    return type;
}

// The message as a Python str. Engine texts may quote file names that are
// not UTF-8; their bytes are shown escaped rather than failing the raise.
pyb::object message_object(std::string_view message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
    if (!text) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(text);
}

PyObject* type_for_kind(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::InvalidArgument: return PyExc_ValueError;
        case ErrorKind::Budget: return memory_budget_exceeded_type();
        case ErrorKind::DegradedCapability: return degraded_capability_type();
        default: return nullptr;
    }
}

// The exception kept by keep_interrupt_error, raised by the next error.
PyObject* kept_interrupt_type = nullptr;
PyObject* kept_interrupt_value = nullptr;
PyObject* kept_interrupt_traceback = nullptr;

// Makes the kept interrupt the current error, if there is one.
bool restore_kept_interrupt() noexcept {
    if (kept_interrupt_type == nullptr) return false;
    acknowledge_interrupt();
    PyErr_Restore(kept_interrupt_type, kept_interrupt_value, kept_interrupt_traceback);
    kept_interrupt_type = kept_interrupt_value = kept_interrupt_traceback = nullptr;
    return true;
}

// Sets MemoryError with `message`; when even the message cannot be made,
// the interpreter's preallocated MemoryError, which needs no memory.
void set_memory_error(std::string_view message) noexcept {
    if (restore_kept_interrupt()) return;
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
    if (text == nullptr) {
        PyErr_Clear();
        PyErr_NoMemory();
        return;
    }
    PyErr_SetObject(PyExc_MemoryError, text);
    Py_DECREF(text);
}

}  // namespace

// The types live for the whole process (module objects may be discarded after
// a failed import, but the types are reused by the next attempt).
PyObject* memory_budget_exceeded_type() {
    static PyObject* type = new_exception_type("_quarvex.MemoryBudgetExceeded", PyExc_RuntimeError);
    return type;
}

PyObject* degraded_capability_type() {
    static PyObject* type = new_exception_type("_quarvex.DegradedCapability", PyExc_RuntimeError);
    return type;
}

PyObject* transform_failed_type() {
    static PyObject* type = new_exception_type(
        "_quarvex.TransformFailed", PyExc_RuntimeError,
        "Raised when raster reprojection cannot transform one or more coordinates. Exposes stable .count (int), "
        ".first_pixel ((row, col) tuple), .src_crs (str), .dst_crs (str), and .policy (str) attributes so callers "
        "never parse text.");
    return type;
}

PyObject* internal_fault_type() {
    static PyObject* type = new_exception_type("_quarvex_runtime.InternalFault", PyExc_BaseException);
    return type;
}

std::string error_text(const Error& error, ErrorText text) {
    switch (text) {
        case ErrorText::Labelled: return "[" + std::string(error.label()) + "] " + error.display();
        case ErrorText::Display: return error.display();
        case ErrorText::Bare: return error.message();
        case ErrorText::Full: return error.full_text();
    }
    return error.message();
}

void set_exception(PyObject* type, std::string_view message) {
    if (restore_kept_interrupt()) return;
    PyErr_SetObject(type, message_object(message).ptr());
}

void keep_interrupt_error() noexcept {
    Py_CLEAR(kept_interrupt_type);
    Py_CLEAR(kept_interrupt_value);
    Py_CLEAR(kept_interrupt_traceback);
    PyErr_Fetch(&kept_interrupt_type, &kept_interrupt_value, &kept_interrupt_traceback);
}

namespace {

bool is_refusal(PyObject* type, PyObject* expected) {
    return PyErr_GivenExceptionMatches(type, PyExc_TypeError) || PyErr_GivenExceptionMatches(type, PyExc_ValueError) ||
           PyErr_GivenExceptionMatches(type, PyExc_OverflowError) ||
           (expected != nullptr && PyErr_GivenExceptionMatches(type, expected));
}

}  // namespace

void clear_conversion_error(PyObject* expected) {
    PyObject* type = PyErr_Occurred();
    if (type == nullptr) return;
    if (!is_refusal(type, expected)) throw pyb::error_already_set();
    PyErr_Clear();
}

bool conversion_refusal(const pyb::error_already_set& error, PyObject* expected) {
    if (!is_refusal(error.type().ptr(), expected)) throw error;
    return true;
}

void set_py_error(const Error& error, ErrorText text) {
    if (error.is_out_of_memory()) {
        set_memory_error(error.full_text());
        return;
    }
    // The exceptions chosen by the kind carry the message alone (or the
    // whole chain); only a RuntimeError's text follows the style.
    if (PyObject* type = type_for_kind(error.kind())) {
        set_exception(type, text == ErrorText::Full ? error.full_text() : error.message());
        return;
    }
    set_exception(PyExc_RuntimeError, error_text(error, text));
}

std::string single_prefix_display(const Error& error) {
    constexpr std::string_view kBudgetPrefix = "Memory budget exceeded: ";
    if (error.kind() == ErrorKind::Budget && error.message().find(kBudgetPrefix) != std::string::npos)
        return error.message();
    return error.display();
}

void raise_runtime_or_budget(std::string_view prefix, const Error& error) {
    PyObject* type = error.kind() == ErrorKind::Budget ? memory_budget_exceeded_type() : PyExc_RuntimeError;
    raise_exception(type, std::string(prefix) + single_prefix_display(error));
}

void raise(const Error& error, ErrorText text) {
    set_py_error(error, text);
    throw pyb::error_already_set();
}

void raise_as(PyObject* type, const Error& error, ErrorText text) {
    if (error.is_out_of_memory()) raise(error, text);
    raise_exception(type, error_text(error, text));
}

void raise_exception(PyObject* type, std::string_view message) {
    set_exception(type, message);
    throw pyb::error_already_set();
}

pyb::object exception_object(PyObject* type, std::string_view message) {
    PyObject* instance = PyObject_CallOneArg(type, message_object(message).ptr());
    if (!instance) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(instance);
}

void raise_exception(const pyb::object& exception) {
    if (restore_kept_interrupt()) throw pyb::error_already_set();
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw pyb::error_already_set();
}

void set_native_exception_error(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e)) {
        set_memory_error(e.what());
        return;
    }
    set_exception(internal_fault_type(), e.what());
}

void install_internal_fault_translator() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Module-local: pybind11 tries a process-wide translator for every
    // extension's exceptions, so a global one here would turn another
    // library's C++ errors into this module's InternalFault.
    pyb::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const pyb::error_already_set&) {
            throw;  // already a Python error: pybind11 restores it
        } catch (const pyb::builtin_exception&) {
            throw;  // deliberate argument errors (ValueError, TypeError, ...)
        } catch (const std::exception& e) {
            set_native_exception_error(e);
        } catch (...) {
            set_exception(internal_fault_type(), "unidentified native fault");
        }
    });
}

}  // namespace qv::py
