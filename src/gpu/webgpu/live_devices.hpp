// Every device the engine holds open, so that the process can wait for the
// work queued on all of them before it exits.
//
// A software driver (Mesa's lavapipe) compiles shaders and runs submitted
// work on threads of its own. Work the engine submits without waiting for it
// keeps those threads busy after the call returned; if the process exits
// meanwhile, its exit handlers destroy the shader compiler's globals under
// them and the process dies in a segfault or an abort instead of exiting.
// Waiting once, at exit, for every device covers all such work.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

// How long the exit drain waits for one device before it gives up on it (a
// hung driver must not hang the exit).
inline constexpr std::chrono::seconds kExitDrainBound{20};

struct DrainOutcome {
    std::size_t devices = 0;     // devices open when the drain began
    std::size_t still_busy = 0;  // devices whose work did not end within the bound
};

// Waits until no device has submitted work left, each for at most `bound`.
// From then on the process counts as exiting: every later submission waits
// for its own end before it returns (an object finalised after the drain,
// or an exit hook that runs after it, may still submit, and that work must
// not be left running either). Safe to call more than once and from any
// thread; it never releases a device, whose owner may still use it.
DrainOutcome drain_live_devices(std::chrono::nanoseconds bound = kExitDrainBound);

// Whether drain_live_devices has run.
bool live_devices_drained() noexcept;

// Once the process is exiting, waits until the queue's device has no
// submitted work left; does nothing before. Called by submit (sync.hpp).
void settle_if_exiting(const Queue& queue);

// A device's entry in the list, held by its DeviceContext: made when the
// device is requested, removed before the device is released.
class LiveDeviceEntry {
public:
    LiveDeviceEntry() noexcept = default;
    LiveDeviceEntry(const Device& device, const Queue& queue);
    LiveDeviceEntry(LiveDeviceEntry&& other) noexcept;
    LiveDeviceEntry& operator=(LiveDeviceEntry&& other) noexcept;
    LiveDeviceEntry(const LiveDeviceEntry&) = delete;
    LiveDeviceEntry& operator=(const LiveDeviceEntry&) = delete;
    ~LiveDeviceEntry();

    void remove() noexcept;

private:
    std::uint64_t id_ = 0;
};

// The number of devices open now.
std::size_t live_device_count();

}  // namespace qv::gpu
