/*
 * Registers a handler for the child side of fork only; the prepare and parent hooks stay null.
 */
#include "foundation/util/fork_safe_registry.hpp"

#include <pthread.h>

namespace qv::foundation::util {

void run_in_child_after_fork(void (*handler)() noexcept) { pthread_atfork(nullptr, nullptr, handler); }

}  // namespace qv::foundation::util
