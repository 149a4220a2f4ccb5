// What the water reflection pass keeps for the scene's life: its record,
// pipeline, sampler and fallback, and the reflection targets, which follow
// half the frame size.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain::renderer {

struct WaterReflectionResources {
    SharedBuffer uniforms;
    gpu::RenderPipeline pipeline;  // compiled on the first reflection pass
    gpu::Sampler sampler;
    ViewedTexture fallback;
    // The size the targets are first made at.
    std::uint32_t size = 512;
    // The lock guards the extent and both targets.
    std::mutex mutex;
    ViewedTexture texture, depth;
    std::array<std::uint32_t, 2> extent{512, 512};
    // Reflection passes recorded so far, for whoever needs to know one ran.
    std::uint64_t passes = 0;
};

}  // namespace qv::terrain::renderer
