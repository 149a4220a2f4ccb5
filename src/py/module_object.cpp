// Building the module object once per process: importing it again (after
// removal from sys.modules) returns the very same object, and a second
// interpreter is refused before any per-interpreter state is created.
#include "py/module_object.hpp"

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <exception>

#include "py/exceptions.hpp"
#include "py/module_init.hpp"

namespace qv::py {

namespace {

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_quarvex",
    nullptr,  // documentation is added by the initialiser, into __all__ too
    0,        // no per-module state; non-negative so that re-imports call us again
    nullptr,  // functions are added one at a time, in their fixed order
    nullptr, nullptr, nullptr, nullptr,
};

std::atomic<std::int64_t> owning_interpreter{-1};
PyObject* the_module = nullptr;

}  // namespace

PyObject* create_module_once() {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return nullptr;
    std::int64_t expected = -1;
    if (!owning_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        set_exception(PyExc_ImportError,
                      "_quarvex does not support sub-interpreters: it is already initialised "
                      "in another interpreter of this process");
        return nullptr;
    }
    if (the_module) {
        Py_INCREF(the_module);
        return the_module;
    }

    PYBIND11_CHECK_PYTHON_VERSION
    PyObject* raw = PyModule_Create(&module_definition);
    if (!raw) return nullptr;
    try {
        PYBIND11_ENSURE_INTERNALS_READY
        auto module = pybind11::reinterpret_borrow<pybind11::module_>(raw);
        initialise_module(module);
    } catch (pybind11::error_already_set& e) {
        e.restore();
        Py_DECREF(raw);
        return nullptr;
    } catch (const pybind11::builtin_exception& e) {
        e.set_error();
        Py_DECREF(raw);
        return nullptr;
    } catch (const std::exception& e) {
        set_native_exception_error(e);
        Py_DECREF(raw);
        return nullptr;
    }
    Py_INCREF(raw);  // one reference kept for the life of the process
    the_module = raw;
    return raw;
}

}  // namespace qv::py
