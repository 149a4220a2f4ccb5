// The visibility buffer as the scene keeps it between frames: the pixel
// identities of the latest visibility-shaded frame and what counts them.
// Absent until the first single-sample clipmap frame; remade when the frame
// size changes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain::renderer {

// The statistics buffer's six u32, the accounting shader's layout.
inline constexpr std::uint64_t kVisibilityStatsBytes = 24;

struct TerrainVisibilityBuffer {
    // "terrain.visibility.ids": one R32Uint identity per pixel, 0 background.
    SharedTexture ids;
    gpu::TextureView ids_view;
    SharedBuffer stats, stats_readback;
    gpu::BindGroupLayout stats_layout;
    gpu::BindGroup stats_group;
    // Absent when the device refused it (recorded as a degradation): the
    // frame then still draws, and its counts read zero.
    std::optional<gpu::ComputePipeline> stats_pipeline;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A statistics copy was recorded and not yet read.
    bool staged = false;
    // The identities are those of the latest frame's visibility pass; a
    // forward-shaded frame clears them, so neither its counts nor a pick
    // report the pixels of an older picture.
    bool identities_written = false;
};

struct VisibilityBufferSlot {
    std::mutex mutex;
    std::optional<TerrainVisibilityBuffer> buffer;
};

}  // namespace qv::terrain::renderer
