// How the viewer names its adapter and chooses its surface format: the
// adapter line it prints, the verification gate that may refuse the
// adapter, and the format rule.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "gpu/webgpu/adapter.hpp"

namespace qv::viewer {

// 'QUARVEX_VIEWER_ADAPTER name="..." vendor=0x0005 device=0x0000
// backend=Vulkan device_type=Cpu driver="..." driver_info="..."', the texts
// quoted as every debug form quotes them (foundation::util::debug_quote).
std::string adapter_line(const gpu::AdapterInfo& info);

// "0x" and lower-case hex, zero-padded to six characters in all.
std::string hex_id(std::uint32_t id);

// The verification gate: on only when `gate_value` is exactly "1"; then the
// adapter must be an NVIDIA (vendor 0x10DE, or "nvidia" in its name, any
// case) discrete Vulkan adapter. The refusal text names the adapter.
std::optional<std::string> gate_refusal(const std::optional<std::string>& gate_value, const gpu::AdapterInfo& info);

// The first sRGB-encoded format of the list, else the first one; nothing
// for an empty list.
std::optional<WGPUTextureFormat> choose_surface_format(std::span<const WGPUTextureFormat> formats);
bool is_srgb_surface_format(WGPUTextureFormat format) noexcept;

// Parses a format as the WebGPU layer spells it ("Bgra8UnormSrgb").
std::optional<WGPUTextureFormat> surface_format_from_name(std::string_view name);

}  // namespace qv::viewer
