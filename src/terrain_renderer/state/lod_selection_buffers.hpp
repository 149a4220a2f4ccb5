// The GPU buffers a level-of-detail selection writes, as the passes that
// consume its result see them: the output header (visible count, triangle
// count), the visible tiles, one indexed-indirect draw per visible tile and
// its instance record, and how many tiles the buffers hold room for.
#pragma once

#include <cstdint>

#include "gpu/handles.hpp"

namespace qv::terrain_renderer {

struct LodSelectionBuffers {
    // 16 bytes: visible_count, total_triangles, two unused words.
    const gpu::Buffer& output_header;
    // TileInfo records (56 bytes each).
    const gpu::Buffer& output_tiles;
    // DrawIndexedIndirectArgs (20 bytes each).
    const gpu::Buffer& indirect_args;
    // ClipmapDrawInstance records (80 bytes each).
    const gpu::Buffer& draw_instances;
    std::uint32_t tile_capacity = 0;
};

}  // namespace qv::terrain_renderer
