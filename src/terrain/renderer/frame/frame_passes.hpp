// The passes of a terrain frame, in graph order: prepare, shadow, forward,
// resolve; a frame that asks for AOV layers takes the AOV forms of forward
// and resolve. The frame graph is declared from this list and the frame
// runs its objects; nothing else names a pass.
#pragma once

#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/render_graph/gpu/execution.hpp"
#include "terrain/cache/blobs.hpp"
#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/cache/texture_restore.hpp"
#include "terrain/renderer/passes/frame_pass.hpp"
#include "terrain/renderer/passes/graph_types.hpp"

namespace qv::terrain::renderer {

std::span<const FramePass* const> frame_passes(bool aov);

// The pass of that name in the list, or the InvalidArgument error
// "unexpected native terrain graph pass \"<name>\"".
Result<const FramePass*> find_frame_pass(std::span<const FramePass* const> passes, std::string_view name);

// The blob of a plain frame's pass that has just run: the prepared uniforms
// are given by the frame, the images are read back from the graph's bound
// textures. A name other than the plain passes' is refused as above.
Result<terrain::cache::Bytes> capture_terrain_pass(gpu::render_graph::RendererGraphExecution& execution,
                                                  const TerrainGraph& graph, std::string_view pass,
                                                  const TerrainPassShapes& shapes,
                                                  std::span<const std::uint8_t> prepared_uniforms);

// Checks a stored blob against what this frame declared and writes its
// contents into the pass's bound outputs; a shadow blob without layers
// (shadows off) writes nothing.
Result<void> restore_terrain_pass(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                                  const gpu::Queue& queue, const TerrainGraph& graph, std::string_view pass,
                                  terrain::cache::ByteView blob, const TerrainPassShapes& shapes,
                                  const DepthRestorer& depth);
// The same without a depth restore pass at hand (null): any depth to write
// is refused as restore_texture refuses it.
Result<void> restore_terrain_pass(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                                  const gpu::Queue& queue, const TerrainGraph& graph, std::string_view pass,
                                  terrain::cache::ByteView blob, const TerrainPassShapes& shapes,
                                  const DepthRestorer* depth);

}  // namespace qv::terrain::renderer
