// "terrain.forward" (or "terrain.forward_aov" when the frame asks for AOV
// layers): everything drawn at the internal size. In order: the material
// virtual texture's frame, height AO and sun visibility, the sky, the bind
// groups with the water reflection, the sky as background, the terrain
// (with the AOV layers beside the beauty in the AOV form) and the scatter
// batches standing on it. It waits for the shadow pass's depth.
#pragma once

#include "terrain/renderer/passes/frame_pass.hpp"

namespace qv::terrain::renderer {

class ForwardPass final : public FramePass {
public:
    explicit ForwardPass(bool aov) noexcept : aov_(aov) {}
    std::string_view name() const noexcept override { return aov_ ? "terrain.forward_aov" : "terrain.forward"; }
    PassDeclaration declare(const TerrainGraph& graph, const TerrainGraphInputs& inputs) const override;
    Result<void> run(FrameRun& frame) const override;
    Result<terrain::cache::Bytes> capture(gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage,
                                         std::span<const std::uint8_t> prepared_uniforms) const override;
    Result<void> write_back(const gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage,
                            const gpu::Device& device, const gpu::Queue& queue, terrain::cache::ByteView blob,
                            const DepthRestorer* depth) const override;
    std::optional<std::string> lost_transition(bool restoring) const override;

private:
    // Everything up to and including the submission of the pass's encoder.
    Result<void> record_and_submit(FrameRun& frame) const;

    bool aov_;
};

}  // namespace qv::terrain::renderer
