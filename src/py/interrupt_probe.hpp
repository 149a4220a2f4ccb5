// Ctrl-C during long native calls. The engine's loops ask between units of
// work whether to stop (foundation/core/interruption.hpp); the probe this
// module installs answers by running Python's pending signal handlers, with
// the interpreter lock taken briefly. When a handler raises (the default
// SIGINT handler raises KeyboardInterrupt), the loop stops with an error and
// the handler's exception is kept (keep_interrupt_error, py/exceptions.hpp),
// to be raised in place of that error when the binding converts it.
#pragma once

namespace qv::py {

// Installs the probe; called once at module start-up, lock held.
void install_interrupt_probe();

}  // namespace qv::py
