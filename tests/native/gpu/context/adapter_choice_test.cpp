/*
 * Checks two decisions made from an adapter's description alone: the order of preference among
 * several adapters, and whether deterministic mode must refuse one. The adapters are made up by
 * hand, so no GPU is needed.
 */
#include "gpu/context/adapter_choice.hpp"

#include <gtest/gtest.h>

namespace qv::gpu::context {
namespace {

// The backend is the same for each adapter made here, so it cannot influence an expected order or
// refusal.
gpu::AdapterInfo adapter(const char* name, gpu::DeviceType type, std::uint32_t vendor, std::uint32_t device) {
    gpu::AdapterInfo a;
    a.name = name;
    a.device_type = type;
    a.vendor = vendor;
    a.device = device;
    a.backend = gpu::Backend::Vulkan;
    return a;
}

using T = gpu::DeviceType;

TEST(PreferenceOrder, SortsByTypeThenIdsThenName) {
    const std::vector<gpu::AdapterInfo> adapters = {
        adapter("cpu", T::Cpu, 0, 0),
        adapter("integrated", T::IntegratedGpu, 1, 1),
        adapter("discrete-b", T::DiscreteGpu, 5, 1),
        adapter("discrete-a", T::DiscreteGpu, 2, 9),
        adapter("gpu-long", T::DiscreteGpu, 2, 9),
        adapter("gpu", T::DiscreteGpu, 2, 9),
        adapter("virtual", T::VirtualGpu, 0, 0),
        adapter("other", T::Other, 0, 0),
    };
    // The result holds indices into the input, best first. The discrete adapters lead, and vendor
    // 2 comes before vendor 5 although its device id 9 is larger than 1. With equal ids the names
    // decide, "gpu" before "gpu-long", which gives 3, 5, 4, 2. Integrated, other, virtual and CPU
    // follow.
    const std::vector<std::size_t> expected = {3, 5, 4, 2, 1, 7, 6, 0};
    EXPECT_EQ(preference_order(adapters), expected);
}

// With type, ids and name all equal, the sort has to be stable.
TEST(PreferenceOrder, EqualAdaptersKeepEnumerationOrder) {
    const std::vector<gpu::AdapterInfo> adapters = {adapter("same", T::DiscreteGpu, 1, 1),
                                                     adapter("same", T::DiscreteGpu, 1, 1)};
    EXPECT_EQ(preference_order(adapters), (std::vector<std::size_t>{0, 1}));
}

TEST(DeterministicAdmission, RefusesSoftwareAndVirtualisedAdapters) {
    struct Case {
        gpu::AdapterInfo info;
        bool software;
        std::optional<std::string> refusal;
    };
    // The software flag refuses even a discrete type. A name that shows virtualisation refuses an
    // integrated or discrete type, while the types VirtualGpu and Other are refused under a plain
    // name.
    const Case cases[] = {
        {adapter("RTX", T::DiscreteGpu, 1, 1), false, std::nullopt},
        {adapter("Iris", T::IntegratedGpu, 1, 1), false, std::nullopt},
        {adapter("llvmpipe", T::Cpu, 1, 1), true, "software rasterizer"},
        {adapter("RTX", T::DiscreteGpu, 1, 1), true, "software rasterizer"},
        {adapter("Red Hat VirtIO GPU", T::IntegratedGpu, 1, 1), false, "hypervisor-virtualized GPU"},
        {adapter("SVGA3D; VMware", T::DiscreteGpu, 1, 1), false, "hypervisor-virtualized GPU"},
        {adapter("plain", T::VirtualGpu, 1, 1), false, "hypervisor-virtualized GPU"},
        {adapter("plain", T::Other, 1, 1), false, "hypervisor-virtualized GPU"},
    };
    for (const auto& c : cases) EXPECT_EQ(deterministic_refusal(c.info, c.software), c.refusal) << c.info.name;
}

}  // namespace
}  // namespace qv::gpu::context
