#include "terrain/renderer/frame/frame_passes.hpp"

#include <array>

#include "terrain/renderer/passes/forward/forward_pass.hpp"
#include "terrain/renderer/passes/prepare/prepare_pass.hpp"
#include "terrain/renderer/passes/resolve/resolve_pass.hpp"
#include "terrain/renderer/passes/shadow/shadow_pass.hpp"
#include "foundation/util/debug_text.hpp"

namespace qv::terrain::renderer {

namespace {

// The passes keep no state of their own (a frame's state is its FrameRun),
// so one object of each serves every frame on every thread.
const PreparePass kPrepare;
const ShadowPass kShadow;
const ForwardPass kForward(false), kForwardAov(true);
const ResolvePass kResolve(false), kResolveAov(true);

const std::array<const FramePass*, 4> kPlainFrame = {&kPrepare, &kShadow, &kForward, &kResolve};
const std::array<const FramePass*, 4> kAovFrame = {&kPrepare, &kShadow, &kForwardAov, &kResolveAov};

// Passes that are kept in the pass cache: those of a frame without AOV.
Result<const FramePass*> cached_pass(std::string_view name) { return find_frame_pass(frame_passes(false), name); }

}  // namespace

std::span<const FramePass* const> frame_passes(bool aov) { return aov ? kAovFrame : kPlainFrame; }

Result<const FramePass*> find_frame_pass(std::span<const FramePass* const> passes, std::string_view name) {
    for (const FramePass* pass : passes)
        if (pass->name() == name) return pass;
    return unexpected(Error::invalid_argument("unexpected native terrain graph pass " + foundation::util::debug_quote(name)));
}

Result<terrain::cache::Bytes> capture_terrain_pass(gpu::render_graph::RendererGraphExecution& execution,
                                                  const TerrainGraph& graph, std::string_view pass,
                                                  const TerrainPassShapes& shapes,
                                                  std::span<const std::uint8_t> prepared_uniforms) {
    auto found = cached_pass(pass);
    if (!found) return unexpected(std::move(found).error());
    return (*found)->capture(execution, PassStorage{graph, shapes}, prepared_uniforms);
}

Result<void> restore_terrain_pass(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                                  const gpu::Queue& queue, const TerrainGraph& graph, std::string_view pass,
                                  terrain::cache::ByteView blob, const TerrainPassShapes& shapes,
                                  const DepthRestorer& depth) {
    return restore_terrain_pass(execution, device, queue, graph, pass, blob, shapes, &depth);
}

Result<void> restore_terrain_pass(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                                  const gpu::Queue& queue, const TerrainGraph& graph, std::string_view pass,
                                  terrain::cache::ByteView blob, const TerrainPassShapes& shapes,
                                  const DepthRestorer* depth) {
    auto found = cached_pass(pass);
    if (!found) return unexpected(std::move(found).error());
    return (*found)->write_back(execution, PassStorage{graph, shapes}, device, queue, blob, depth);
}

}  // namespace qv::terrain::renderer
