#include "viewer/core/adapter_report.hpp"

#include <cstdio>

#include "foundation/util/debug_text.hpp"
#include "gpu/readback/texture_formats.hpp"

namespace qv::viewer {

std::string hex_id(std::uint32_t id) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04x", id);
    return buffer;
}

namespace {

std::string adapter_fields(const gpu::AdapterInfo& info, std::string_view type_key) {
    return "name=" + foundation::util::debug_quote(info.name) + " vendor=" + hex_id(info.vendor) + " device=" + hex_id(info.device) +
           " backend=" + std::string(gpu::display_name(info.backend)) + " " + std::string(type_key) + "=" +
           std::string(gpu::display_name(info.device_type)) + " driver=" + foundation::util::debug_quote(info.driver) +
           " driver_info=" + foundation::util::debug_quote(info.driver_info);
}

bool is_nvidia(const gpu::AdapterInfo& info) {
    if (info.vendor == 0x10DE) return true;
    std::string lower = info.name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("nvidia") != std::string::npos;
}

}  // namespace

std::string adapter_line(const gpu::AdapterInfo& info) {
    return "QUARVEX_VIEWER_ADAPTER " + adapter_fields(info, "device_type");
}

std::optional<std::string> gate_refusal(const std::optional<std::string>& gate_value, const gpu::AdapterInfo& info) {
    if (!gate_value || *gate_value != "1") return std::nullopt;
    if (is_nvidia(info) && info.backend == gpu::Backend::Vulkan && info.device_type == gpu::DeviceType::DiscreteGpu)
        return std::nullopt;
    return "M-06 requires a physical NVIDIA Vulkan viewer adapter; got " + adapter_fields(info, "type");
}

bool is_srgb_surface_format(WGPUTextureFormat format) noexcept {
    switch (format) {
        case WGPUTextureFormat_RGBA8UnormSrgb:
        case WGPUTextureFormat_BGRA8UnormSrgb:
        case WGPUTextureFormat_BC1RGBAUnormSrgb:
        case WGPUTextureFormat_BC2RGBAUnormSrgb:
        case WGPUTextureFormat_BC3RGBAUnormSrgb:
        case WGPUTextureFormat_BC7RGBAUnormSrgb:
        case WGPUTextureFormat_ETC2RGB8UnormSrgb:
        case WGPUTextureFormat_ETC2RGB8A1UnormSrgb:
        case WGPUTextureFormat_ETC2RGBA8UnormSrgb:
        case WGPUTextureFormat_ASTC4x4UnormSrgb:
            return true;
        default:
            return false;
    }
}

std::optional<WGPUTextureFormat> choose_surface_format(std::span<const WGPUTextureFormat> formats) {
    if (formats.empty()) return std::nullopt;
    for (WGPUTextureFormat format : formats)
        if (is_srgb_surface_format(format)) return format;
    return formats.front();
}

std::optional<WGPUTextureFormat> surface_format_from_name(std::string_view name) {
    static constexpr WGPUTextureFormat kCandidates[] = {
        WGPUTextureFormat_RGBA8Unorm,  WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm,
        WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_RGB10A2Unorm,
        WGPUTextureFormat_RGBA32Float,
    };
    for (WGPUTextureFormat format : kCandidates)
        if (gpu::readback::texture_format_name(format) == name) return format;
    return std::nullopt;
}

}  // namespace qv::viewer
