// "terrain.prepare": the graph's record of what the frame prepared before
// its passes (frame_prepare.hpp). It reads the heights and writes the
// frame's uniform block, which is what the pass cache keeps of it.
#pragma once

#include "terrain/renderer/passes/frame_pass.hpp"

namespace qv::terrain::renderer {

class PreparePass final : public FramePass {
public:
    std::string_view name() const noexcept override { return "terrain.prepare"; }
    PassDeclaration declare(const TerrainGraph& graph, const TerrainGraphInputs& inputs) const override;
    Result<void> run(FrameRun& frame) const override;
    Result<terrain::cache::Bytes> capture(gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage,
                                         std::span<const std::uint8_t> prepared_uniforms) const override;
    Result<void> write_back(const gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage,
                            const gpu::Device& device, const gpu::Queue& queue, terrain::cache::ByteView blob,
                            const DepthRestorer* depth) const override;
};

}  // namespace qv::terrain::renderer
