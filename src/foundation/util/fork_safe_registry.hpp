// A process-wide registry (of threads, of devices, ...) that outlives the
// process's statics and that a forked child replaces with an empty one.
//
// A forked child has none of the parent's threads: whatever they listed is
// not there, and a lock one of them held stays held in the child for ever.
// The child therefore starts over with a fresh registry; the old one is
// abandoned, never destroyed (its contents may end the process when
// destroyed, such as running std::thread objects). The registry itself is
// never destroyed either: exit handlers and objects released while the
// process exits still use it after static destructors have begun.
#pragma once

#include <atomic>
#include <new>

namespace qv::foundation::util {

// Runs `handler` in the child after every fork() (pthread_atfork). The
// handler runs inside the C library, where nothing may be thrown.
void run_in_child_after_fork(void (*handler)() noexcept);

namespace fork_safe_detail {

template <class Registry>
struct Slot {
    static inline std::atomic<Registry*> current{nullptr};

    // A child refused the memory for a fresh registry keeps the old one:
    // nothing may be thrown from here.
    static void start_over_in_child() noexcept {
        if (auto* fresh = new (std::nothrow) Registry()) current.store(fresh, std::memory_order_release);
    }
};

}  // namespace fork_safe_detail

// The process's registry of type `Registry` (default-constructible), made on
// first use. Each type has its own; callers lock it as they need.
template <class Registry>
Registry& fork_safe_registry() {
    using Slot = fork_safe_detail::Slot<Registry>;
    static const bool installed = [] {
        Slot::current.store(new Registry(), std::memory_order_release);
        run_in_child_after_fork(&Slot::start_over_in_child);
        return true;
    }();
    (void)installed;
    return *Slot::current.load(std::memory_order_acquire);
}

}  // namespace qv::foundation::util
