// What the engine's own code throws inside a callback that wgpu-native makes.
//
// wgpu-native calls back from inside its own Rust and C frames: an exception
// unwinding through them aborts the process at best. Every callback the GPU
// layer hands it is therefore noexcept and runs what may throw (copying
// wgpu-native's message, a handler its owner supplied) through
// `run_guarded`. Where a caller waits for the callback's answer the failure
// travels with the answer and the caller returns it as an error value once
// wgpu-native has returned; where nobody waits (an uncaptured-error or loss
// handler, a work-done notice) it is kept here, for the owner of the process
// to collect.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "foundation/core/error.hpp"

namespace qv::gpu {

// Runs `body`; what it throws is returned instead of thrown (none: null).
template <class Body>
std::exception_ptr run_guarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// The error value of a failure a waiting caller received with an answer:
// running out of memory stays out of memory (Error::is_out_of_memory), any
// other exception is a Device error; `doing` says what was being done.
Error callback_failure_error(const std::exception_ptr& failure, std::string_view doing);

// Failures no caller was waiting for. The first is kept whole, the others
// only counted: keeping them all would need memory, which may be what ran
// out.
struct UnclaimedCallbackFailures {
    std::exception_ptr first;
    std::uint64_t count = 0;
};

// Keeps a failure (nothing for a null one). Any thread; never fails.
void keep_unclaimed_failure(std::exception_ptr failure) noexcept;
// What was kept since the last call, and forgets it. Cheap when nothing was.
UnclaimedCallbackFailures take_unclaimed_callback_failures() noexcept;

}  // namespace qv::gpu
