#include "foundation/util/early_exit.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace qv::foundation::util {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<void (*)()> work;
    bool ran = false;
};

// Never destroyed: it is used while the process's statics are destroyed.
Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

// Runs from exit() (through std::atexit) or from a thread's end: an
// exception leaving it would end the process there, so a piece that throws
// is passed over and the others still run.
void run_all() noexcept {
    Registry& r = registry();
    std::vector<void (*)()> work;
    try {
        std::lock_guard lock(r.mutex);
        if (r.ran) return;
        r.ran = true;
        work.swap(r.work);  // no copy: nothing to allocate
    } catch (...) {
        return;
    }
    for (auto* piece : work) {
        try {
            piece();
        } catch (...) {
        }
    }
}

bool on_main_thread() noexcept {
    thread_local const bool main = gettid() == getpid();
    return main;
}

struct Sentinel {
    // Ends with the main thread: in exit(), before any static object; or
    // when the main thread alone ends while others go on, where running
    // the work early does no harm.
    ~Sentinel() { run_all(); }
};

}  // namespace

void arm_early_exit() noexcept {
    if (!on_main_thread()) return;
    thread_local Sentinel sentinel;
    (void)sentinel;
}

void run_early_at_exit(void (*work)()) {
    Registry& r = registry();
    bool first = false;
    {
        std::lock_guard lock(r.mutex);
        first = r.work.empty();
        if (std::find(r.work.begin(), r.work.end(), work) == r.work.end()) r.work.push_back(work);
    }
    // The fallback for an exit() called on another thread.
    if (first) std::atexit(&run_all);
    arm_early_exit();
}

}  // namespace qv::foundation::util
