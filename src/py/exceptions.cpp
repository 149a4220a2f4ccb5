#include "py/exceptions.hpp"

#include <exception>
#include <string>

namespace qv::py {

namespace {

PyObject* new_exception_type(const char* qualified_name, PyObject* base) {
    PyObject* type = PyErr_NewException(qualified_name, base, nullptr);
    if (!type) throw pyb::error_already_set();
    return type;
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
    static PyObject* type = new_exception_type("_quarvex.TransformFailed", PyExc_RuntimeError);
    return type;
}

PyObject* internal_fault_type() {
    static PyObject* type = new_exception_type("_quarvex_runtime.InternalFault", PyExc_BaseException);
    return type;
}

void set_py_error(const Error& error, ErrorText text) {
    const std::string message = text == ErrorText::Full ? error.full_text() : error.message();
    switch (error.kind()) {
        case ErrorKind::InvalidArgument:
            PyErr_SetString(PyExc_ValueError, message.c_str());
            return;
        case ErrorKind::Budget:
            PyErr_SetString(memory_budget_exceeded_type(), message.c_str());
            return;
        case ErrorKind::DegradedCapability:
            PyErr_SetString(degraded_capability_type(), message.c_str());
            return;
        default:
            break;
    }
    std::string shown;
    switch (text) {
        case ErrorText::Labelled: shown = "[" + std::string(error.label()) + "] " + error.display(); break;
        case ErrorText::Display: shown = error.display(); break;
        case ErrorText::Bare:
        case ErrorText::Full: shown = message; break;
    }
    PyErr_SetString(PyExc_RuntimeError, shown.c_str());
}

void raise(const Error& error, ErrorText text) {
    set_py_error(error, text);
    throw pyb::error_already_set();
}

void install_internal_fault_translator() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    pyb::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const pyb::error_already_set&) {
            throw;  // already a Python error: pybind11 restores it
        } catch (const pyb::builtin_exception&) {
            throw;  // deliberate argument errors (ValueError, TypeError, ...)
        } catch (const std::exception& e) {
            PyErr_SetString(internal_fault_type(), e.what());
        } catch (...) {
            PyErr_SetString(internal_fault_type(), "unidentified native fault");
        }
    });
}

}  // namespace qv::py
