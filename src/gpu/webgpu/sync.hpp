// Waiting on the GPU from synchronous code: polling the device, submitting
// with a trackable index, reading buffers back and collecting validation
// errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/error_scopes.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

using SubmissionIndex = std::uint64_t;

inline constexpr std::chrono::seconds kDefaultWaitTimeout{10};

enum class PollMode : std::uint8_t {
    Once,       // handle what is finished, never block
    UntilIdle,  // block until all submitted work is done
};

// Handles what is finished (UntilIdle: after waiting). Only UntilIdle's
// answer is worth reading: true when no submitted work remains. A
// non-blocking poll answers true even while work still runs (wgpu-native
// does so on Mesa's lavapipe); wait for a work-done notice instead.
bool poll(const Device& device, PollMode mode);
// Blocks until the given submission has finished.
bool poll_until(const Device& device, SubmissionIndex index);

// Finishes recording. A recording that went wrong (an invalid view in a
// pass, a copy the texture's usage forbids...) is a Render error carrying
// the validation text instead of an invalid command buffer.
Result<CommandBuffer> finish_commands(const Device& device, const CommandEncoder& encoder);

// Only command buffers that finished cleanly may be submitted: wgpu-native
// aborts the process on submitting an invalid one. Once the process is
// exiting (gpu/webgpu/live_devices.hpp) a submission returns only after its work.
SubmissionIndex submit(const Queue& queue, std::initializer_list<const CommandBuffer*> commands);
SubmissionIndex submit(const Queue& queue, std::span<const CommandBuffer> commands);

// Calls `done` once all work submitted to the queue so far is over: with
// true when it finished, with false when it was given up (the device lost,
// the queue dropped). The answer comes from whatever thread wgpu-native
// answers on, usually inside a device poll, so `done` guards what it
// shares; what it holds is released once it has run.
void on_submitted_work_done(const Queue& queue, std::function<void(bool finished)> done);

// Maps [offset, offset + size) of a MapRead buffer, copies it out and unmaps.
// The wait polls without blocking and yields between polls. By default it
// lasts until the answer comes: the answer follows all work submitted before
// it, which on a software rasterizer can take far longer than any fixed
// bound (a frame behind environment precomputation). Given a bound, it
// cannot outlast it (a Readback error then).
Result<std::vector<std::uint8_t>> map_read(const Device& device, const Buffer& buffer,
                                                 std::uint64_t offset, std::uint64_t size,
                                                 std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

// Catches the validation errors of the calls made while it is open, and the
// device running out of memory, keeping them from the uncaptured-error
// handler. The innermost scope open on the thread whose call failed takes
// the error; a thread with none open lends its errors to the innermost one
// another thread has open for the device, except a side thread that compiles
// a pipeline (pipelines.hpp) or does SideThreadWork, whose errors reach no
// other thread's scope and whose scopes take no other thread's errors
// (gpu/webgpu/error_scopes.hpp). A scope closed early or late takes no
// other scope's errors with it. It must not outlive its device.
class ValidationScope {
public:
    explicit ValidationScope(const Device& device);
    ValidationScope(const ValidationScope&) = delete;
    ValidationScope& operator=(const ValidationScope&) = delete;
    // Closes the scope if still open, dropping what it caught.
    ~ValidationScope();

    // Closes the scope and gives its verdict: the text of the first
    // validation error caught, or none. The device running out of memory
    // inside the scope (wgpu-native reports it with either type) is no
    // verdict but an error value that is out of memory
    // (Error::is_out_of_memory), with wgpu-native's text: what the calls
    // asked may well be valid, the device had no memory for it. So is a
    // verdict whose text could not be copied. A second call is an error
    // value.
    Result<std::optional<std::string>> close();

private:
    detail::OpenScope scope_;
    bool open_ = true;
};

// Marks the calling thread, while alive, as one whose GPU work runs beside
// another thread's (a frame's lighting maps made while the frame prepares
// its geometry): what it gets wrong reaches only the scopes it opened itself
// (else the device's handler), and those scopes take nothing another thread
// gets wrong meanwhile, so neither thread's verdict holds the other's error.
class SideThreadWork {
public:
    SideThreadWork() noexcept = default;
    SideThreadWork(const SideThreadWork&) = delete;
    SideThreadWork& operator=(const SideThreadWork&) = delete;

private:
    detail::SideThreadMark mark_;
};

}  // namespace qv::gpu
