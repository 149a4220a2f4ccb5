#include "gpu/webgpu/live_devices.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/webgpu/sync.hpp"
#include "foundation/util/early_exit.hpp"
#include "foundation/util/fork_safe_registry.hpp"

namespace qv::gpu {
namespace {

struct Listed {
    WGPUDevice device;
    WGPUQueue queue;
};

struct LiveDeviceRegistry {
    std::mutex mutex;
    std::map<std::uint64_t, Listed> devices;
    std::uint64_t next_id = 1;
    std::atomic<bool> drained{false};
};

// Never destroyed (the exit handler below and device owners released during
// the process's exit still use it after static destructors have begun), and
// replaced by an empty one in a forked child: the child cannot use the
// parent's devices (the driver's threads that would finish their work are
// not there), so it has nothing to drain (foundation/util/fork_safe_registry.hpp).
LiveDeviceRegistry& live_device_registry() { return foundation::util::fork_safe_registry<LiveDeviceRegistry>(); }

// Waits, polling without blocking, until the work submitted to the queue so
// far is over or the deadline has passed: a hung driver cannot hold the exit
// for longer than that. A non-blocking poll's own answer cannot be asked
// instead: wgpu-native reports an empty queue while lavapipe is still
// compiling and running the work; the work-done notice comes only once the
// work is over.
bool wait_until_idle(const Device& device, const Queue& queue, std::chrono::steady_clock::time_point deadline) {
    const auto over = std::make_shared<std::atomic<bool>>(false);
    // A device lost or a queue dropped ends the work too: nothing then runs.
    on_submitted_work_done(queue, [over](bool) { over->store(true, std::memory_order_release); });
    for (;;) {
        poll(device, PollMode::Once);
        if (over->load(std::memory_order_acquire)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The native half of the exit drain, for a process that exits without the
// binding's hook (a native program) or submits after it: it runs before the
// process's statics, and so the driver's compiler, are torn down
// (foundation/util/early_exit.hpp).
void drain_at_exit() { drain_live_devices(); }

}  // namespace

LiveDeviceEntry::LiveDeviceEntry(const Device& device, const Queue& queue) {
    foundation::util::run_early_at_exit(&drain_at_exit);
    LiveDeviceRegistry& r = live_device_registry();
    std::lock_guard lock(r.mutex);
    id_ = r.next_id++;
    r.devices.emplace(id_, Listed{device.get(), queue.get()});
}

LiveDeviceEntry::LiveDeviceEntry(LiveDeviceEntry&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

LiveDeviceEntry& LiveDeviceEntry::operator=(LiveDeviceEntry&& other) noexcept {
    if (this != &other) {
        remove();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

LiveDeviceEntry::~LiveDeviceEntry() { remove(); }

void LiveDeviceEntry::remove() noexcept {
    if (id_ == 0) return;
    LiveDeviceRegistry& r = live_device_registry();
    std::lock_guard lock(r.mutex);
    r.devices.erase(std::exchange(id_, 0));
}

std::size_t live_device_count() {
    LiveDeviceRegistry& r = live_device_registry();
    std::lock_guard lock(r.mutex);
    return r.devices.size();
}

bool live_devices_drained() noexcept { return live_device_registry().drained.load(std::memory_order_acquire); }

DrainOutcome drain_live_devices(std::chrono::nanoseconds bound) {
    LiveDeviceRegistry& r = live_device_registry();
    // From here on every submission waits for itself, so nothing submitted
    // while (or after) the devices are drained is left running.
    r.drained.store(true, std::memory_order_release);
    // References of our own, taken while the owners cannot release theirs:
    // the waits below run unlocked, so an owner may let its device go
    // meanwhile (a callback the poll runs may even do so) without anything
    // being freed under the wait.
    std::vector<std::pair<Device, Queue>> devices;
    {
        std::lock_guard lock(r.mutex);
        devices.reserve(r.devices.size());
        for (const auto& [id, listed] : r.devices)
            devices.emplace_back(Device::retain(listed.device), Queue::retain(listed.queue));
    }
    DrainOutcome outcome;
    outcome.devices = devices.size();
    for (const auto& [device, queue] : devices) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        if (!wait_until_idle(device, queue, deadline)) ++outcome.still_busy;
    }
    return outcome;
}

void settle_if_exiting(const Queue& queue) {
    // The thread that submits may be the one that later exits the process.
    foundation::util::arm_early_exit();
    LiveDeviceRegistry& r = live_device_registry();
    if (!r.drained.load(std::memory_order_acquire)) return;
    Device device;
    {
        std::lock_guard lock(r.mutex);
        for (const auto& [id, listed] : r.devices) {
            if (listed.queue == queue.get()) {
                device = Device::retain(listed.device);
                break;
            }
        }
    }
    // A queue of a device the engine did not request has no entry, and no
    // device to poll it with.
    if (!device) return;
    wait_until_idle(device, queue, std::chrono::steady_clock::now() + kExitDrainBound);
}

}  // namespace qv::gpu
