// The validation scopes (ValidationScope, sync.hpp), kept by the engine
// instead of on wgpu-native's error-scope stack; private to the GPU layer.
//
// wgpu-native keeps one stack per device, whatever thread pushes onto it:
// a pipeline compiled on a side thread (pipelines.hpp) would report its
// refusal into whatever scope another thread has open at that moment, and a
// scope closed on one thread may pop another's. wgpu-native hands every
// error no device scope takes to the device's uncaptured-error callback,
// on the thread whose call failed, before that call returns. So the engine
// pushes no device scope: the callback offers each error here first, and
// the innermost scope open on that thread for that device takes it. An error
// of a thread that has none open goes to the innermost scope another thread
// has open for the device, as a device scope would take it, except an error
// of a side thread (SideThreadMark), which goes to the handler; and a scope
// a side thread opened takes only that thread's errors, so work run beside
// another thread's never catches what that thread got wrong.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "webgpu.h"

namespace qv::gpu::detail {

// What one open scope caught: the first validation error and the first
// report of the device running out of memory, as two device scopes would.
struct ScopeCatch {
    WGPUErrorType validation = WGPUErrorType_NoError;
    std::string validation_message;
    WGPUErrorType out_of_memory = WGPUErrorType_NoError;
    std::string out_of_memory_message;
    // Keeping a message failed (the system refused the memory).
    std::exception_ptr failure;
};

struct OpenScopeEntry;

// One scope, open from its construction to close() (or its destruction).
class OpenScope {
public:
    explicit OpenScope(WGPUDevice device);
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;
    ~OpenScope();

    // Stops catching and hands over what was caught.
    ScopeCatch close();

private:
    std::shared_ptr<OpenScopeEntry> entry_;
};

// Offers an error `device` reports on this thread to the scopes open for
// it; false when none takes it (the device's handler then hears it).
bool offer_to_open_scope(WGPUDevice device, WGPUErrorType type, WGPUStringView message) noexcept;

// Marks the calling thread as a side thread while alive: what it gets
// wrong reaches only scopes it opened itself (else the device's handler),
// never one another thread has open, and the scopes it opens meanwhile take
// no other thread's errors.
class SideThreadMark {
public:
    SideThreadMark() noexcept;
    SideThreadMark(const SideThreadMark&) = delete;
    SideThreadMark& operator=(const SideThreadMark&) = delete;
    ~SideThreadMark();

private:
    bool was_side_;
};

}  // namespace qv::gpu::detail
