// The GPU buffers one level-of-detail selection writes, as the passes that
// read them (the terrain draw, the occlusion culler) bind them. Borrowed
// from the selection's draw resources for one frame.
#pragma once

#include <cstdint>

#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::renderer {

struct LodSelectionBuffers {
    // 16 bytes: visible count (u32, also the draw count of a multi-draw),
    // total triangles (u32), two zero words.
    const gpu::Buffer* output_header = nullptr;
    // The visible 56-byte tile records, in selection order.
    const gpu::Buffer* output_tiles = nullptr;
    // One 20-byte indexed indirect record per visible tile, zero after them.
    const gpu::Buffer* indirect_args = nullptr;
    // One 80-byte clipmap draw instance per visible tile.
    const gpu::Buffer* draw_instances = nullptr;
    // How many tile records each buffer has room for.
    std::uint32_t tile_capacity = 0;
};

}  // namespace qv::terrain::renderer
