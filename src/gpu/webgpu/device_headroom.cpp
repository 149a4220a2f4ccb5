#include "gpu/webgpu/device_headroom.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/address_space.hpp"
#include "gpu/webgpu/native_errors.hpp"

namespace qv::gpu {

namespace {

// The address space of the largest device creation measured in this
// process; 0 until one was.
std::atomic<std::uint64_t> largest_device_cost{0};

// The heap arena glibc reserves for a thread of its own (HEAP_MAX_SIZE on
// 64-bit systems).
constexpr std::uint64_t kHeapArena = 64ull << 20;

// Besides the workers' stacks and arenas: the driver's queue and its
// objects, measured at about 70 MiB.
constexpr std::uint64_t kSoftwareDeviceFixedPart = 128ull << 20;

// Lavapipe starts no more workers than for 32 CPUs, whatever the machine or
// LP_NUM_THREADS says: with LP_NUM_THREADS 32 and 64 (and 100 on Mesa 25) a
// device creation was measured to map the same, 4052 MiB on Mesa 22 and
// 4076 MiB on Mesa 25, and the process ran the same 132 threads.
constexpr std::uint32_t kSoftwareMostWorkerCpus = 32;

// The CPUs lavapipe runs its workers on: LP_NUM_THREADS when it is a
// number, else the CPUs the process may run on, at most its 32.
std::uint32_t software_worker_cpus() {
    if (const char* setting = std::getenv("LP_NUM_THREADS")) {
        const std::string_view text(setting);
        std::uint32_t count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error == std::errc() && end == text.data() + text.size()) return std::min(count, kSoftwareMostWorkerCpus);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) > 0)
        return std::min<std::uint32_t>(static_cast<std::uint32_t>(CPU_COUNT(&cpus)), kSoftwareMostWorkerCpus);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? std::min<std::uint32_t>(static_cast<std::uint32_t>(online), kSoftwareMostWorkerCpus) : 1;
}

// The stack a new thread gets unless its creator says otherwise.
std::uint64_t default_thread_stack() {
    constexpr std::uint64_t kFallback = 8ull << 20;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0) return kFallback;
    std::size_t size = 0;
    const bool known = ::pthread_attr_getstacksize(&attributes, &size) == 0 && size > 0;
    ::pthread_attr_destroy(&attributes);
    return known ? size : kFallback;
}

bool software_adapter(const Adapter& adapter) {
    const Result<AdapterInfo> info = adapter_info(adapter);
    return info && info->device_type == DeviceType::Cpu;
}

std::string named(std::string_view label) {
    return label.empty() ? std::string("a device") : "device '" + std::string(label) + "'";
}

}  // namespace

std::uint64_t software_device_estimate(std::uint32_t worker_cpus, std::uint64_t thread_stack) {
    const std::uint64_t threads = 2ull * std::min(worker_cpus, kSoftwareMostWorkerCpus) + 2;
    return threads * (thread_stack + kHeapArena) + kSoftwareDeviceFixedPart;
}

Result<void> check_device_headroom(const Adapter& adapter, std::string_view label) {
    const std::optional<std::uint64_t> room = address_space_room();
    if (!room) return {};
    std::uint64_t cost = largest_device_cost.load(std::memory_order_relaxed);
    std::string basis;
    if (cost != 0) {
        basis = "a device took " + mib(cost) + " here";
    } else {
        if (!software_adapter(adapter)) return {};
        const std::uint32_t cpus = software_worker_cpus();
        cost = software_device_estimate(cpus, default_thread_stack());
        basis = "a software device on " + std::to_string(cpus) + " CPUs takes up to " + mib(cost);
    }
    if (*room >= cost + kDeviceCreationMargin) return {};
    return unexpected(device_out_of_memory("no room left to create " + named(label) + ": " + mib(*room) +
                                           " of address space remain below the process's limit, " + basis +
                                           " and a creation keeps " + mib(kDeviceCreationMargin) + " to spare"));
}

void record_device_creation(std::optional<std::uint64_t> mapped_before) {
    if (!mapped_before) return;
    const std::optional<std::uint64_t> mapped_after = mapped_bytes();
    if (!mapped_after || *mapped_after <= *mapped_before) return;
    const std::uint64_t cost = *mapped_after - *mapped_before;
    std::uint64_t largest = largest_device_cost.load(std::memory_order_relaxed);
    while (cost > largest && !largest_device_cost.compare_exchange_weak(largest, cost, std::memory_order_relaxed)) {
    }
}

}  // namespace qv::gpu
