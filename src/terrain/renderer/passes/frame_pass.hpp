// One pass of the terrain frame graph as a unit: its name, what it
// declares to the graph (reads, writes, the parameter bytes its cache
// identity is made from), how it runs, how a stored output stands in for
// it, and how that output is stored. The frame graph is built from the
// passes a frame needs (frame_passes.hpp); the frame runs each pass object
// the scheduler names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/render_graph/types.hpp"
#include "terrain/cache/blobs.hpp"

namespace qv::gpu::render_graph {
class RendererGraphExecution;
}

namespace qv::terrain::depth_restore {
class DepthRestorer;
}

namespace qv::terrain::renderer {

struct TerrainGraph;
struct TerrainGraphInputs;
struct TerrainPassShapes;
struct FrameRun;
using depth_restore::DepthRestorer;

struct PassDeclaration {
    std::vector<gpu::render_graph::ResourceHandle> reads;
    std::vector<gpu::render_graph::ResourceHandle> writes;
    std::vector<std::uint8_t> parameters;
};

// Where the pass cache reads and writes a pass's stored outputs: the
// textures and buffers bound to the frame graph, and what the frame
// declared for them.
struct PassStorage {
    const TerrainGraph& graph;
    const TerrainPassShapes& shapes;
};

class FramePass {
public:
    virtual ~FramePass() = default;

    // The graph's name of the pass ("terrain.shadow", ...).
    virtual std::string_view name() const noexcept = 0;
    virtual PassDeclaration declare(const TerrainGraph& graph, const TerrainGraphInputs& inputs) const = 0;

    // Records and submits the pass.
    virtual Result<void> run(FrameRun& frame) const = 0;
    // What the pass must still make when its stored output stands in for
    // it (the shadow pass's group), before that output is written back.
    virtual Result<void> prepare_restore(FrameRun&) const { return {}; }

    // The blob of what the pass just wrote; `prepared_uniforms` is the
    // frame's uniform block.
    virtual Result<terrain::cache::Bytes> capture(gpu::render_graph::RendererGraphExecution& execution,
                                                 const PassStorage& storage,
                                                 std::span<const std::uint8_t> prepared_uniforms) const = 0;
    // Checks a stored blob against this frame's declaration and writes it
    // into the pass's outputs.
    virtual Result<void> write_back(const gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage,
                                    const gpu::Device& device, const gpu::Queue& queue, terrain::cache::ByteView blob,
                                    const DepthRestorer* depth) const = 0;

    // The message of a frame whose compiled plan lost the transition this
    // pass waits for (none: it waits for none).
    virtual std::optional<std::string> lost_transition(bool /*restoring*/) const { return std::nullopt; }
};

}  // namespace qv::terrain::renderer
