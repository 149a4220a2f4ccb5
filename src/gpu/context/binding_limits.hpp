// The binding limits the engine's largest pipelines need beyond the WebGPU
// defaults. The terrain program reads eight bind groups (its visibility
// resolve variant adds a geometry group to the seven of every terrain
// pipeline), and its fragment stage sees more textures and uniform blocks
// than the defaults of 4 groups, 16 sampled textures and 12 uniform
// buffers allow; the terrain's occlusion culler binds ten storage buffers
// to one compute stage, beyond the default 8; the hybrid path tracer writes
// its colour and AOVs into eight storage textures from one compute stage,
// beyond the default 4. The process device asks for these wherever the
// adapter offers them; the terrain and the hybrid tracer check the device
// they get against them.
#pragma once

#include <cstdint>

#include "gpu/webgpu/limits.hpp"

namespace qv::gpu::context {

struct BindingLimits {
    std::uint32_t bind_groups = 8;
    std::uint32_t sampled_textures_per_shader_stage = 32;
    std::uint32_t uniform_buffers_per_shader_stage = 13;
    // Not the fused splat/LiDAR/terrain kernel's thirteen: fused renders are
    // not part of deterministic mode, whose device keeps refusing them.
    std::uint32_t storage_buffers_per_shader_stage = 10;
    std::uint32_t storage_textures_per_shader_stage = 8;
};

inline constexpr BindingLimits kEngineBindingLimits{};

// `requested` with its bind-group, sampled-texture, uniform-buffer,
// storage-buffer and storage-texture limits raised towards `needed`, each no further than `offered` allows
// and never lowered.
gpu::Limits raise_binding_limits(gpu::Limits requested, const gpu::Limits& offered,
                                 const BindingLimits& needed = kEngineBindingLimits) noexcept;

}  // namespace qv::gpu::context
