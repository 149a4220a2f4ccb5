/*
 * Lets a pending Ctrl-C stop native loops. install_interrupt_probe records the main thread's ident
 * and then registers probe_python_signals, which runs pending handlers only on that thread and
 * reports whether one raised. defer_interrupt makes a caught KeyboardInterrupt pending again, so
 * that a later signal check finds it.
 */
#include "py/interrupt_probe.hpp"

#include <Python.h>
#include <pythread.h>

#include <atomic>

#include "foundation/core/interruption.hpp"
#include "py/exceptions.hpp"

namespace qv::py {

namespace {

// Python runs signal handlers on its main thread only; a probe elsewhere
// would take the lock for nothing.
std::atomic<unsigned long> main_thread_ident{0};

bool interpreter_finalizing() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

bool probe_python_signals() noexcept {
    if (PyThread_get_thread_ident() != main_thread_ident.load(std::memory_order_relaxed)) return false;
    // Tested before PyGILState_Ensure, which must not be called without a running interpreter.
    if (!Py_IsInitialized() || interpreter_finalizing()) return false;
    const PyGILState_STATE state = PyGILState_Ensure();
    bool stop = false;
    if (PyErr_CheckSignals() != 0) {
        // The exception belongs to this thread's Python state, so it is put aside before the lock
        // is given up.
        keep_interrupt_error();
        stop = true;
    }
    PyGILState_Release(state);
    return stop;
}

}  // namespace

bool defer_interrupt(const pybind11::error_already_set& error) noexcept {
    if (!error.matches(PyExc_KeyboardInterrupt)) return false;
    PyErr_SetInterrupt();
    return true;
}

void install_interrupt_probe() {
    main_thread_ident.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
    PyObject* threading = PyImport_ImportModule("threading");
    if (threading != nullptr) {
        // The module may be imported on another thread than the main one.
        PyObject* main_thread = PyObject_CallMethod(threading, "main_thread", nullptr);
        PyObject* ident = main_thread ? PyObject_GetAttrString(main_thread, "ident") : nullptr;
        if (ident != nullptr && PyLong_Check(ident)) main_thread_ident.store(PyLong_AsUnsignedLong(ident));
        Py_XDECREF(ident);
        Py_XDECREF(main_thread);
        Py_DECREF(threading);
    }
    // A failed import or lookup leaves an error set. It is dropped, and the calling thread's ident
    // stored at the start stays in use.
    PyErr_Clear();
    set_interrupt_probe(&probe_python_signals);
}

}  // namespace qv::py
