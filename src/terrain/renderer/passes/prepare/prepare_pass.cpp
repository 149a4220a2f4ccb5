#include "terrain/renderer/passes/prepare/prepare_pass.hpp"

#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/passes/graph_types.hpp"

namespace qv::terrain::renderer {

PassDeclaration PreparePass::declare(const TerrainGraph& graph, const TerrainGraphInputs& inputs) const {
    return {{graph.height_input}, {graph.prepared_uniforms}, inputs.prepare_identity};
}

// The uniforms were uploaded when the frame was prepared; nothing is
// recorded here.
Result<void> PreparePass::run(FrameRun&) const { return {}; }

Result<terrain::cache::Bytes> PreparePass::capture(gpu::render_graph::RendererGraphExecution&, const PassStorage&,
                                                  std::span<const std::uint8_t> prepared_uniforms) const {
    return capture_prepared_blob(prepared_uniforms);
}

Result<void> PreparePass::write_back(const gpu::render_graph::RendererGraphExecution& execution, const PassStorage& storage, const gpu::Device&, const gpu::Queue& queue,
                                     terrain::cache::ByteView blob, const DepthRestorer*) const {
    return restore_prepared_blob(execution, queue, name(), storage.graph.prepared_uniforms, blob,
                                 storage.shapes);
}

}  // namespace qv::terrain::renderer
