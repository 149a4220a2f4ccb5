#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "terrain/globe_scene/physical_gpu_gate.hpp"

namespace qv::terrain::globe_scene {
namespace {

const std::string kGateFailure =
    "QUARVEX_RUN_RIDEV_GPU=1 requires a physical NVIDIA Vulkan discrete adapter with software_fallback=false; got ";

struct GateCase {
    const char* name;
    MetricsAdapter adapter;
    bool software;
    const char* got;  // nullptr: passes
};

TEST(PhysicalGpuGate, RefusesAnythingButAPhysicalNvidiaVulkanDiscreteAdapter) {
    const std::vector<GateCase> cases = {
        {"physical", {"NVIDIA GeForce RTX 4090", 0x10DE, "DiscreteGpu", "Vulkan"}, false, nullptr},
        {"name in any case", {"nVidia Quadro", 0x10DE, "DiscreteGpu", "Vulkan"}, false, nullptr},
        {"lavapipe", {"llvmpipe (LLVM 15.0.7, 256 bits)", 0x10005, "Cpu", "Vulkan"}, true,
         "name=\"llvmpipe (LLVM 15.0.7, 256 bits)\" vendor=0x10005 backend=Vulkan type=Cpu software_fallback=true"},
        {"other vendor", {"NVIDIA clone", 0x8086, "DiscreteGpu", "Vulkan"}, false,
         "name=\"NVIDIA clone\" vendor=0x8086 backend=Vulkan type=DiscreteGpu software_fallback=false"},
        {"short vendor padded", {"NVIDIA", 0x2, "DiscreteGpu", "Vulkan"}, false,
         "name=\"NVIDIA\" vendor=0x0002 backend=Vulkan type=DiscreteGpu software_fallback=false"},
        {"name without nvidia", {"GeForce", 0x10DE, "DiscreteGpu", "Vulkan"}, false,
         "name=\"GeForce\" vendor=0x10de backend=Vulkan type=DiscreteGpu software_fallback=false"},
        {"not Vulkan", {"NVIDIA RTX", 0x10DE, "DiscreteGpu", "Gl"}, false,
         "name=\"NVIDIA RTX\" vendor=0x10de backend=Gl type=DiscreteGpu software_fallback=false"},
        {"integrated", {"NVIDIA Tegra", 0x10DE, "IntegratedGpu", "Vulkan"}, false,
         "name=\"NVIDIA Tegra\" vendor=0x10de backend=Vulkan type=IntegratedGpu software_fallback=false"},
        {"software flag alone", {"NVIDIA RTX", 0x10DE, "DiscreteGpu", "Vulkan"}, true,
         "name=\"NVIDIA RTX\" vendor=0x10de backend=Vulkan type=DiscreteGpu software_fallback=true"},
        {"quoted name", {"say \"NVIDIA\"", 0x10DE, "Cpu", "Vulkan"}, false,
         "name=\"say \\\"NVIDIA\\\"\" vendor=0x10de backend=Vulkan type=Cpu software_fallback=false"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check_physical_gpu_adapter(c.adapter, c.software);
        if (c.got == nullptr) {
            EXPECT_TRUE(checked.ok());
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), kGateFailure + c.got);
        }
    }
}

TEST(PhysicalGpuGate, OnlyTheSingleCharacterOneRequestsIt) {
    const struct {
        const char* value;  // nullptr: unset
        bool requested;
    } cases[] = {{nullptr, false}, {"1", true}, {"true", false}, {"01", false}, {"", false}, {"1 ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        if (c.value == nullptr) unsetenv(kPhysicalGpuGateVariable);
        else setenv(kPhysicalGpuGateVariable, c.value, 1);
        EXPECT_EQ(physical_gpu_gate_requested(), c.requested);
    }
    unsetenv(kPhysicalGpuGateVariable);
}

}  // namespace
}  // namespace qv::terrain::globe_scene
