// What the hybrid tracer's layouts need of a device beyond the WebGPU
// defaults: its output group writes colour and AOVs into eight storage
// textures from one compute stage. A device that allows fewer is refused
// when the tracer is built rather than failing at its first dispatch.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/limits.hpp"

namespace qv::trace::hybrid {

inline constexpr std::uint32_t kOutputStorageTextures = 8;

// A Device error naming the limit when the device allows too few.
Result<void> check_device_limits(const gpu::Limits& device_limits);

// One per-stage limit of a pipeline set: a Device error "<needer> <needed>
// <what> per shader stage but the device allows <allowed> (<limit_name>)"
// when the device allows fewer than needed. `needer` carries its own verb
// ("hybrid path tracer needs"), so each caller keeps its exact message.
Result<void> check_per_stage_limit(std::string_view needer, std::uint32_t needed, std::string_view what,
                                   std::uint32_t allowed, std::string_view limit_name);

}  // namespace qv::trace::hybrid
