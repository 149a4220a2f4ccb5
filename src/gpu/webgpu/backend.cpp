/*
 * Translates the engine's backend and adapter kinds to and from wgpu-native's enums, and spells
 * them as text. A BackendSet goes out as a request mask, while single values that wgpu-native
 * reports come back as Backend or DeviceType. Each pair is written out rather than cast, so the
 * numbering on either side can change without disturbing the other. Nothing here keeps state.
 */
#include "gpu/webgpu/backend.hpp"

#include <array>
#include <utility>

#include "gpu/webgpu/native_enums.hpp"

namespace qv::gpu {

std::string_view display_name(Backend backend) noexcept {
    switch (backend) {
        case Backend::Empty: return "Empty";
        case Backend::Vulkan: return "Vulkan";
        case Backend::Metal: return "Metal";
        case Backend::Dx12: return "Dx12";
        case Backend::Gl: return "Gl";
        case Backend::BrowserWebGpu: return "BrowserWebGpu";
    }
    // Reached only by a value that is no enumerator, such as a cast integer. Leaving out a default
    // label lets the compiler warn when a new enumerator has no case.
    return "Empty";
}

std::string_view display_name(DeviceType type) noexcept {
    switch (type) {
        case DeviceType::Other: return "Other";
        case DeviceType::IntegratedGpu: return "IntegratedGpu";
        case DeviceType::DiscreteGpu: return "DiscreteGpu";
        case DeviceType::VirtualGpu: return "VirtualGpu";
        case DeviceType::Cpu: return "Cpu";
    }
    return "Other";
}

std::string BackendSet::debug_text() const {
    // The text follows this table, not the bit order: bits 0x16 give "Backends(VULKAN | GL |
    // METAL)", although METAL's bit is lower than GL's.
    static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 5> kOrder{{
        {VULKAN, "VULKAN"},
        {GL, "GL"},
        {METAL, "METAL"},
        {DX12, "DX12"},
        {BROWSER_WEBGPU, "BROWSER_WEBGPU"},
    }};
    std::string text = "Backends(";
    bool first = true;
    for (const auto& [flag, name] : kOrder) {
        if ((bits_ & flag) == 0) continue;
        if (!first) text += " | ";
        text += name;
        first = false;
    }
    return text + ")";
}

WGPUInstanceBackend to_native_backends(BackendSet set) noexcept {
    WGPUInstanceBackend native = 0;
    if (set.contains(Backend::Vulkan)) native |= WGPUInstanceBackend_Vulkan;
    if (set.contains(Backend::Gl)) native |= WGPUInstanceBackend_GL;
    if (set.contains(Backend::Metal)) native |= WGPUInstanceBackend_Metal;
    if (set.contains(Backend::Dx12)) native |= WGPUInstanceBackend_DX12;
    if (set.contains(Backend::BrowserWebGpu)) native |= WGPUInstanceBackend_BrowserWebGPU;
    return native;
}

Backend backend_from_native(WGPUBackendType type) noexcept {
    switch (type) {
        case WGPUBackendType_Vulkan: return Backend::Vulkan;
        case WGPUBackendType_Metal: return Backend::Metal;
        case WGPUBackendType_D3D12: return Backend::Dx12;
        // Both GL flavours fold into one backend, so which of them an adapter uses cannot be told
        // afterwards.
        case WGPUBackendType_OpenGL:
        case WGPUBackendType_OpenGLES: return Backend::Gl;
        case WGPUBackendType_WebGPU: return Backend::BrowserWebGpu;
        // Unlisted types become Empty, which no BackendSet contains.
        default: return Backend::Empty;
    }
}

DeviceType device_type_from_native(WGPUAdapterType type) noexcept {
    switch (type) {
        case WGPUAdapterType_DiscreteGPU: return DeviceType::DiscreteGpu;
        case WGPUAdapterType_IntegratedGPU: return DeviceType::IntegratedGpu;
        case WGPUAdapterType_CPU: return DeviceType::Cpu;
        // The native enum has no virtual kind, so VirtualGpu never comes from here.
        default: return DeviceType::Other;
    }
}

}  // namespace qv::gpu
