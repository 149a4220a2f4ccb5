#include "terrain/renderer/passes/resolve/resolve_pass.hpp"

#include <bit>

#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/passes/frame_run.hpp"
#include "terrain/renderer/scene/aov_targets.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

// Each AOV layer asked for, at the output size, into the frame's result.
Result<void> resolve_aov_layers(FrameRun& frame, const gpu::CommandEncoder& encoder) {
    TerrainAovTargets& layers = *frame.aov_layers;
    struct Layer {
        std::optional<AovAttachmentTarget>& target;
        std::optional<gpu::resources::TrackedTexture>& out;
        bool normal;
        const char* label;
    };
    Layer resolves[] = {{layers.albedo, frame.result.albedo, false, "terrain.aov.albedo.resolved"},
                        {layers.normal, frame.result.normal, true, "terrain.aov.normal.resolved"},
                        {layers.depth, frame.result.depth, false, "terrain.aov.depth.resolved"}};
    for (Layer& layer : resolves) {
        if (!layer.target) continue;
        QV_TRY_ASSIGN(texture, resolve_aux_output(frame.scene, encoder, frame.params().decoded.sampling,
                                                  std::move(layer.target->texture), std::move(layer.target->view),
                                                  frame.targets.output_width, frame.targets.output_height,
                                                  frame.targets.scaled, layer.normal, layer.label));
        layer.out = std::move(texture);
    }
    if (layers.source_id) frame.result.source_id = std::move(layers.source_id->texture);
    return {};
}

}  // namespace

PassDeclaration ResolvePass::declare(const TerrainGraph& graph, const TerrainGraphInputs& inputs) const {
    PassDeclaration declared{{graph.forward_beauty}, {graph.resolve_output}, inputs.resolve_identity};
    if (graph.forward_aov) declared.reads.push_back(*graph.forward_aov);
    return declared;
}

Result<void> ResolvePass::run(FrameRun& frame) const {
    QV_TRY(prepare_restore(frame));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(frame.scene.device(), std::string(name()));
    const std::uint32_t layer_count =
        frame.aov() ? static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(frame.inputs.aov->mask))) : 0u;
    QV_TRY(frame.timed(encoder, "terrain.resolve", [&]() -> Result<std::uint32_t> {
        QV_TRY_ASSIGN(resolved, resolve_output(frame.scene, encoder, frame.params().decoded.sampling, frame.targets));
        frame.resolved = std::move(resolved);
        if (frame.aov()) QV_TRY(resolve_aov_layers(frame, encoder));
        // The resolve counts as the frame's one output draw, also when an
        // unscaled beauty is handed on as the output, and one more for
        // each AOV layer.
        return 1u + layer_count;
    }));
    return frame.submit(encoder);
}

// The output texture is the same whether the pass runs or is restored.
Result<void> ResolvePass::prepare_restore(FrameRun& frame) const {
    frame.resolved = ResolvedOutput{frame.targets.output.texture, frame.targets.output_width,
                                    frame.targets.output_height};
    return {};
}

Result<terrain::cache::Bytes> ResolvePass::capture(gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage, std::span<const std::uint8_t>) const {
    return capture_color_blob(execution, storage.graph.resolve_output, storage.shapes, true);
}

Result<void> ResolvePass::write_back(const gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage, const gpu::Device& device, const gpu::Queue& queue,
                                     terrain::cache::ByteView blob, const DepthRestorer* depth) const {
    return restore_color_blob(execution, device, queue, name(), storage.graph.resolve_output, blob,
                              storage.shapes, true, depth);
}

std::optional<std::string> ResolvePass::lost_transition(bool restoring) const {
    return std::string(name()) + (restoring ? " restore" : "") + " lost its compiled beauty transition";
}

}  // namespace qv::terrain::renderer
