// "terrain.resolve" (or "terrain.resolve_aov"): the beauty at the output
// size (resampled when the frame rendered at another scale), and in the AOV
// form each AOV layer beside it. It waits for the forward pass's beauty.
#pragma once

#include "terrain/renderer/passes/frame_pass.hpp"

namespace qv::terrain::renderer {

class ResolvePass final : public FramePass {
public:
    explicit ResolvePass(bool aov) noexcept : aov_(aov) {}
    std::string_view name() const noexcept override { return aov_ ? "terrain.resolve_aov" : "terrain.resolve"; }
    PassDeclaration declare(const TerrainGraph& graph, const TerrainGraphInputs& inputs) const override;
    Result<void> run(FrameRun& frame) const override;
    Result<void> prepare_restore(FrameRun& frame) const override;
    Result<terrain::cache::Bytes> capture(gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage,
                                         std::span<const std::uint8_t> prepared_uniforms) const override;
    Result<void> write_back(const gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage,
                            const gpu::Device& device, const gpu::Queue& queue, terrain::cache::ByteView blob,
                            const DepthRestorer* depth) const override;
    std::optional<std::string> lost_transition(bool restoring) const override;

private:
    bool aov_;
};

}  // namespace qv::terrain::renderer
