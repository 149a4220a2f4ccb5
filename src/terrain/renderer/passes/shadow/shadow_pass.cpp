#include "terrain/renderer/passes/shadow/shadow_pass.hpp"

#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/passes/shadow/deferred_depth.hpp"
#include "terrain/renderer/passes/frame_run.hpp"
#include "terrain/renderer/passes/prepare/frame_prepare.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

PassDeclaration ShadowPass::declare(const TerrainGraph& graph, const TerrainGraphInputs& inputs) const {
    return {{graph.height_input}, {graph.shadow_depth}, inputs.shadow_identity};
}

Result<void> ShadowPass::record(FrameRun& frame, bool draw_cascades) const {
    TerrainScene& scene = frame.scene;
    const terrain::params::TerrainParams& params = frame.params();
    const UploadedHeightInputs& heights = frame.prepared.heights;
    // Cascades drawn now cover the layers of this frame; depth restored
    // earlier and never read goes, unless it holds more.
    if (draw_cascades)
        QV_TRY(settle_deferred_shadow_depth(scene, frame.shapes.shadows_enabled ? frame.shapes.shadow_layers : 0));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "terrain.shadow");
    frame.shadow_setup.reset();
    frame.shadow_group = nullptr;
    auto draw = [&]() -> Result<std::uint32_t> {
        QV_TRY_ASSIGN(setup, prepare_terrain_shadow_setup(scene, scene.shadow.state, encoder, params, frame.ctx.camera,
                                                          params.decoded, heights.heightmap_view,
                                                          frame.prepared.curve_view, heights.width, heights.height,
                                                          draw_cascades,
                                                          frame.inputs.height_pages ? &*frame.inputs.height_pages
                                                                                    : nullptr,
                                                          heights.content_digest));
        frame.shadow_setup.emplace(std::move(setup));
        return 0u;
    };
    // Only drawn cascades are timed: a restored pass records no GPU work.
    if (draw_cascades) {
        QV_TRY(frame.timed(encoder, "terrain.shadow", draw));
    } else {
        QV_TRY(draw());
    }
    QV_TRY(frame.submit(encoder));
    // Submitted: the atlas now holds the casters this frame drew.
    if (frame.shadow_setup->drawn_caster_inputs)
        scene.shadow.drawn_caster_inputs = std::move(frame.shadow_setup->drawn_caster_inputs);
    frame.shadow_group = &frame_shadow_group(scene, *frame.shadow_setup);
    return {};
}

Result<void> ShadowPass::run(FrameRun& frame) const { return record(frame, true); }

Result<void> ShadowPass::prepare_restore(FrameRun& frame) const { return record(frame, false); }

Result<terrain::cache::Bytes> ShadowPass::capture(gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage, std::span<const std::uint8_t>) const {
    return capture_shadow_blob(execution, storage.graph.shadow_depth, storage.shapes);
}

Result<void> ShadowPass::write_back(const gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage, const gpu::Device& device, const gpu::Queue& queue,
                                    terrain::cache::ByteView blob, const DepthRestorer* depth) const {
    return restore_shadow_blob(execution, device, queue, name(), storage.graph.shadow_depth, blob,
                               storage.shapes, depth);
}

const gpu::BindGroup& frame_shadow_group(const TerrainScene& scene, const ShadowSetup& setup) {
    return setup.bind_group ? *setup.bind_group : scene.shadow.noop->bind_group;
}

}  // namespace qv::terrain::renderer
