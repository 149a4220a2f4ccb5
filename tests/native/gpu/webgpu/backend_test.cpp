// Backend sets and names in the engine's own convention.
#include <gtest/gtest.h>

#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/native_enums.hpp"

namespace qv::gpu {
namespace {

// The text order is fixed and follows neither the order of the operands nor the bit values: GL
// (0x10) is printed ahead of METAL (0x04) and DX12 (0x08), so DX12 | GL reads "GL | DX12". An
// empty set still prints the wrapper, with nothing between the parentheses.
TEST(BackendSetTest, DebugTextListsMembersInFixedOrder) {
    const struct {
        std::uint32_t bits;
        const char* text;
    } cases[] = {
        {0, "Backends()"},
        {BackendSet::BROWSER_WEBGPU, "Backends(BROWSER_WEBGPU)"},
        {BackendSet::METAL | BackendSet::VULKAN, "Backends(VULKAN | METAL)"},
        {BackendSet::DX12 | BackendSet::GL, "Backends(GL | DX12)"},
        {BackendSet::ALL, "Backends(VULKAN | GL | METAL | DX12 | BROWSER_WEBGPU)"},
        {0x01 | 0x40, "Backends()"},  // bits that name no backend are dropped
    };
    // The failing bits are streamed in hex, so the last case would show as 0x41.
    for (const auto& c : cases) EXPECT_EQ(BackendSet(c.bits).debug_text(), c.text) << "bits 0x" << std::hex << c.bits;
}

// Engine bits and wgpu-native's instance bits are separate numberings, so each row pins both for
// one backend. With the shift rule, Gl at 0x10 is 1 << 4 and so has the value 4.
TEST(BackendSetTest, EngineBitsAreOneShiftedByTheBackendValue) {
    // 0x3E is 0x02 | 0x04 | 0x08 | 0x10 | 0x20, the five rows below; bit 0 stays clear.
    EXPECT_EQ(BackendSet::all().bits(), 0x3Eu);
    const struct {
        Backend backend;
        std::uint32_t engine_bit;
        WGPUInstanceBackend native_bit;
    } cases[] = {
        {Backend::Vulkan, 0x02, WGPUInstanceBackend_Vulkan}, {Backend::Metal, 0x04, WGPUInstanceBackend_Metal},
        {Backend::Dx12, 0x08, WGPUInstanceBackend_DX12},     {Backend::Gl, 0x10, WGPUInstanceBackend_GL},
        {Backend::BrowserWebGpu, 0x20, WGPUInstanceBackend_BrowserWebGPU},
    };
    // Gathers the native bits row by row, so that converting the full set must give exactly their
    // union, with no backend lost or added.
    WGPUInstanceBackend all_native = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(display_name(c.backend));
        EXPECT_EQ(BackendSet::of(c.backend).bits(), c.engine_bit);
        EXPECT_TRUE(BackendSet::all().contains(c.backend));
        EXPECT_EQ(to_native_backends(BackendSet::of(c.backend)), c.native_bit);
        all_native |= c.native_bit;
    }
    EXPECT_EQ(to_native_backends(BackendSet::all()), all_native);
    // Empty is a Backend value but no member of the full set.
    EXPECT_FALSE(BackendSet::all().contains(Backend::Empty));
    EXPECT_EQ(to_native_backends(BackendSet()), 0u);
}

// These names use the enumerators' own spelling, "Dx12" and "Gl", unlike the capitals in a set's
// debug text.
TEST(BackendNamesTest, DisplayNames) {
    const std::pair<Backend, const char*> backends[] = {
        {Backend::Empty, "Empty"}, {Backend::Vulkan, "Vulkan"}, {Backend::Metal, "Metal"},
        {Backend::Dx12, "Dx12"},   {Backend::Gl, "Gl"},         {Backend::BrowserWebGpu, "BrowserWebGpu"},
    };
    for (const auto& [backend, name] : backends) EXPECT_EQ(display_name(backend), name);
    const std::pair<DeviceType, const char*> types[] = {
        {DeviceType::Other, "Other"},           {DeviceType::IntegratedGpu, "IntegratedGpu"},
        {DeviceType::DiscreteGpu, "DiscreteGpu"}, {DeviceType::VirtualGpu, "VirtualGpu"},
        {DeviceType::Cpu, "Cpu"},
    };
    for (const auto& [type, name] : types) EXPECT_EQ(display_name(type), name);
}

// Native values without a specific counterpart still map to something: an Unknown adapter becomes
// Other, and the Null backend becomes Empty.
TEST(BackendNamesTest, AdapterKindsFromWgpuNative) {
    EXPECT_EQ(device_type_from_native(WGPUAdapterType_CPU), DeviceType::Cpu);
    EXPECT_EQ(device_type_from_native(WGPUAdapterType_Unknown), DeviceType::Other);
    EXPECT_EQ(device_type_from_native(WGPUAdapterType_DiscreteGPU), DeviceType::DiscreteGpu);
    EXPECT_EQ(device_type_from_native(WGPUAdapterType_IntegratedGPU), DeviceType::IntegratedGpu);
    EXPECT_EQ(backend_from_native(WGPUBackendType_OpenGLES), Backend::Gl);
    EXPECT_EQ(backend_from_native(WGPUBackendType_D3D12), Backend::Dx12);
    EXPECT_EQ(backend_from_native(WGPUBackendType_WebGPU), Backend::BrowserWebGpu);
    EXPECT_EQ(backend_from_native(WGPUBackendType_Null), Backend::Empty);
}

}  // namespace
}  // namespace qv::gpu
