// The stored form of the four terrain pass outputs: what the pass executor
// of a cached frame stores after running a pass and what it writes back
// when the pass is restored instead. Blobs are typed (terrain_cache/blobs.hpp):
// the prepared uniforms as raw bytes, the shadow depth array as run-length
// coded depth words, the beauty and output images under a kind that names
// their texel format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "render_graph/execution/execution.hpp"
#include "terrain_cache/blobs.hpp"
#include "terrain_renderer/terrain_graph.hpp"
#include "terrain_renderer/texture_restore.hpp"

namespace qv::terrain_renderer {

// What the frame declared for its pass outputs.
struct TerrainPassShapes {
    std::uint32_t uniform_bytes = 0;
    std::uint32_t shadow_size = 1;
    std::uint32_t shadow_layers = 1;
    bool shadows_enabled = false;
    std::uint32_t beauty_width = 1, beauty_height = 1;
    std::uint32_t output_width = 1, output_height = 1;
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA8Unorm;
};

// Rgba8 for the 4-byte RGBA formats, Rgba16Float for RGBA16F; none else.
std::optional<terrain_cache::BlobKind> color_blob_kind(WGPUTextureFormat format) noexcept;

// The blob of a pass that has just run: the prepared uniforms are given by
// the frame, the images are read back from the graph's bound textures. A
// pass name other than the four plain ones fails with "unexpected native
// terrain graph pass \"<name>\"".
Result<terrain_cache::Bytes> capture_terrain_pass(render_graph::RendererGraphExecution& execution,
                                                  const TerrainGraph& graph, std::string_view pass,
                                                  const TerrainPassShapes& shapes,
                                                  std::span<const std::uint8_t> prepared_uniforms);

// Checks a stored blob against what this frame declared and writes its
// contents into the pass's bound outputs; a shadow blob without layers
// (shadows off) writes nothing.
Result<void> restore_terrain_pass(const render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                                  const gpu::Queue& queue, const TerrainGraph& graph, std::string_view pass,
                                  terrain_cache::ByteView blob, const TerrainPassShapes& shapes,
                                  const DepthRestorer& depth);

}  // namespace qv::terrain_renderer
