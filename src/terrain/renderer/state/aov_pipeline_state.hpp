// The AOV variant of the terrain pipeline as the scene keeps it: the layers
// it writes, its key and the pipeline built for that key.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::renderer {

// Bit 0 albedo, bit 1 normal, bit 2 depth.
using AovMask = std::uint8_t;
inline constexpr AovMask kAovAlbedo = 1u << 0;
inline constexpr AovMask kAovNormal = 1u << 1;
inline constexpr AovMask kAovDepth = 1u << 2;

struct AovPipelineKey {
    std::uint32_t sample_count = 1;
    AovMask mask = 0;
    bool source_id = false;
    bool clipmap = false;
    bool operator==(const AovPipelineKey&) const = default;
};

// Kept by the scene; the lock guards both members and is taken before the
// light-buffer lock, never after it.
struct AovPipelineCache {
    std::mutex mutex;
    std::optional<gpu::RenderPipeline> pipeline;
    AovPipelineKey key;
    std::uint64_t builds = 0;  // how many times a pipeline was built
};

}  // namespace qv::terrain::renderer
