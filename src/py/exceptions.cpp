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

void set_py_error(const RenderError& error) {
    switch (error.kind()) {
        case ErrorKind::Budget:
            PyErr_SetString(memory_budget_exceeded_type(), error.message().c_str());
            return;
        case ErrorKind::DegradedCapability:
            PyErr_SetString(degraded_capability_type(), error.message().c_str());
            return;
        default: {
            const std::string text = "[" + std::string(error.label()) + "] " + error.display();
            PyErr_SetString(PyExc_RuntimeError, text.c_str());
        }
    }
}

void set_plain_py_error(const RenderError& error) {
    PyErr_SetString(PyExc_RuntimeError, error.display().c_str());
}

void set_bare_py_error(const RenderError& error) {
    PyErr_SetString(PyExc_RuntimeError, error.message().c_str());
}

void set_py_error(const ContextError& error) { set_py_error(error.source()); }

void raise(const RenderError& error) {
    set_py_error(error);
    throw pyb::error_already_set();
}

void raise_plain(const RenderError& error) {
    set_plain_py_error(error);
    throw pyb::error_already_set();
}

void raise_bare(const RenderError& error) {
    set_bare_py_error(error);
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
