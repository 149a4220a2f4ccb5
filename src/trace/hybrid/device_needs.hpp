// What the hybrid tracer's layouts need of a device beyond the WebGPU
// defaults: its output group writes colour and AOVs into eight storage
// textures from one compute stage. A device that allows fewer is refused
// when the tracer is built rather than failing at its first dispatch.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/limits.hpp"

namespace qv::hybrid {

inline constexpr std::uint32_t kOutputStorageTextures = 8;

// A Device error naming the limit when the device allows too few.
Result<void> check_device_limits(const gpu::Limits& device_limits);

}  // namespace qv::hybrid
