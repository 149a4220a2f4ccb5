// Room in the address space for creating a device; private to the GPU layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

// A software driver (lavapipe) starts worker threads for every device it
// creates and maps a stack and a heap arena for each, gigabytes on a machine
// of many cores, without checking that the mappings succeed: short of
// address space it crashes inside the creation instead of failing. Under an
// address-space limit a device is created only while room for one is left
// below it.
//
// How much room: what the process's largest device creation so far mapped
// (measured around every creation), plus this margin for what a creation
// maps only while it runs and for a later device taking a little more.
inline constexpr std::uint64_t kDeviceCreationMargin = 128ull << 20;

// Before any creation was measured, a software (CPU) adapter's device is
// taken to need, besides the margin, two worker threads for each CPU its
// driver uses and two more, each with a thread stack of `thread_stack`
// bytes and a heap arena, and a fixed part for the rest. Lavapipe uses at
// most 32 CPUs, whatever the machine has or LP_NUM_THREADS asks for, so
// more cost no more. Measured on lavapipe with 8 MiB stacks, for 1 to 29
// worker CPUs (LP_NUM_THREADS) this lies 60 MiB above what a device
// creation mapped (355 to 4388 MiB), for none 124 MiB (147 MiB taken); on
// 15 CPUs, from 30 on the process's threads outnumber the 8 heap arenas
// per CPU glibc makes, a creation maps less (4052 MiB for 32 and more) and
// the estimate lies up to 830 MiB above. A hardware adapter's first device
// is not refused: nothing tells what it will take.
std::uint64_t software_device_estimate(std::uint32_t worker_cpus, std::uint64_t thread_stack);

// Nothing when the process has no address-space limit, or room below it for
// a device on `adapter`; else the device's out-of-memory error naming the
// device, e.g. "the GPU device ran out of memory: no room left to create
// device 'Viewer Device': 2431 MiB of address space remain below the
// process's limit, a device took 2372 MiB here and a creation keeps 128 MiB
// to spare".
Result<void> check_device_headroom(const Adapter& adapter, std::string_view label);

// Records the address space a successful creation mapped: what the process
// maps now less `mapped_before` (nothing when that could not be read).
void record_device_creation(std::optional<std::uint64_t> mapped_before);

}  // namespace qv::gpu
