// Ctrl-C during long native calls. The engine's loops ask between units of
// work whether to stop (foundation/core/interruption.hpp); the probe this
// module installs answers by running Python's pending signal handlers, with
// the interpreter lock taken briefly. When a handler raises (the default
// SIGINT handler raises KeyboardInterrupt), the loop stops with an error and
// the handler's exception is kept (keep_interrupt_error, py/exceptions.hpp),
// to be raised in place of that error when the binding converts it.
#pragma once

#include <pybind11/pybind11.h>

namespace qv::py {

// Installs the probe; called once at module start-up, lock held.
void install_interrupt_probe();

// Lock held. Python code the module runs on its own behalf (a sink, a
// lookup) may take a pending Ctrl-C as its KeyboardInterrupt; such an error
// must not be swallowed with the rest of that code's failures. When the
// error is a KeyboardInterrupt, raises the interrupt again where Python can
// take it (SIGINT pending once more) and returns true; otherwise false.
bool defer_interrupt(const pybind11::error_already_set& error) noexcept;

}  // namespace qv::py
