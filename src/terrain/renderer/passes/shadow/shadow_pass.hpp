// "terrain.shadow": the cascaded sun shadows of the frame (shadow_setup.hpp)
// drawn from the uploaded heights, and group 3 of the forward pass. The
// pass cache keeps the depth array; a restored pass still makes the light
// block and the group, without drawing the cascades.
#pragma once

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/passes/frame_pass.hpp"
#include "terrain/renderer/passes/shadow/shadow_setup.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

class ShadowPass final : public FramePass {
public:
    std::string_view name() const noexcept override { return "terrain.shadow"; }
    PassDeclaration declare(const TerrainGraph& graph, const TerrainGraphInputs& inputs) const override;
    Result<void> run(FrameRun& frame) const override;
    Result<void> prepare_restore(FrameRun& frame) const override;
    Result<terrain::cache::Bytes> capture(gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage,
                                         std::span<const std::uint8_t> prepared_uniforms) const override;
    Result<void> write_back(const gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage,
                            const gpu::Device& device, const gpu::Queue& queue, terrain::cache::ByteView blob,
                            const DepthRestorer* depth) const override;

private:
    Result<void> record(FrameRun& frame, bool draw_cascades) const;
};

// Group 3 of the terrain pass: the set-up's group, or the scene's fully lit
// stand-in when shadows are off.
const gpu::BindGroup& frame_shadow_group(const TerrainScene& scene, const ShadowSetup& setup);

}  // namespace qv::terrain::renderer
