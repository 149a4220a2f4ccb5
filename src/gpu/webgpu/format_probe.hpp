// What a device can do with a texture format, found out by asking the device
// itself: wgpu-native offers no query for per-format sample counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

// Whether a 1x1 render-attachment texture of the format may have the sample
// count. The probe texture is released at once and never used.
Result<bool> supports_sample_count(const Device& device, WGPUTextureFormat format, std::uint32_t samples);

// The sample counts among 1, 2, 4, 8 and 16 that a render-attachment texture
// of the format may have on the device, in increasing order. A device may
// skip counts below its largest (lavapipe offers 1 and 4, not 2), so a
// count is usable only when it is in this list, not merely when it is no
// larger than the largest one.
Result<std::vector<std::uint32_t>> supported_sample_counts(const Device& device, WGPUTextureFormat format);

// The loaded wgpu-native library's version, e.g. "27.0.4.0".
Result<std::string> library_version();

}  // namespace qv::gpu
