// The room asked for before a software adapter's first device: what lavapipe
// was measured to map for a device creation (8 MiB thread stacks, Mesa 22),
// never less, and no more for worker counts past the 32 it starts at most.
#include <gtest/gtest.h>

#include <cstdint>

#include "gpu/webgpu/device_headroom.hpp"

namespace qv::gpu::testing {
namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kStack = 8 * kMiB;

TEST(DeviceHeadroom, TheSoftwareEstimateCoversWhatADeviceCreationMapped) {
    struct Case {
        std::uint32_t worker_cpus;
        std::uint64_t measured_mib;
    };
    const Case cases[] = {{0, 147}, {1, 355}, {16, 2515}, {29, 4388}, {32, 4052}};
    for (const Case& c : cases) {
        const std::uint64_t estimate = software_device_estimate(c.worker_cpus, kStack);
        EXPECT_GE(estimate, c.measured_mib * kMiB) << c.worker_cpus << " worker CPUs";
        // Close enough not to refuse a device that fits.
        EXPECT_LE(estimate, (c.measured_mib + 1024) * kMiB) << c.worker_cpus << " worker CPUs";
    }
}

TEST(DeviceHeadroom, WorkerCountsPastLavapipesCapCostNoMore) {
    // LP_NUM_THREADS 64 and 100 mapped what 32 did.
    const std::uint64_t at_cap = software_device_estimate(32, kStack);
    for (const std::uint32_t cpus : {33u, 64u, 100u, 4096u, UINT32_MAX})
        EXPECT_EQ(software_device_estimate(cpus, kStack), at_cap) << cpus << " worker CPUs";
}

}  // namespace
}  // namespace qv::gpu::testing
