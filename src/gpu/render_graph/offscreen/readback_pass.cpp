/*
 * Runs the readback as a step of the compiled plan. The plan checks the pass's turn and looks up
 * its barriers, and the body then checks those and the target before reading the texture into
 * floats.
 */
#include "gpu/render_graph/offscreen/readback_pass.hpp"

#include "gpu/readback/texture_readback.hpp"
#include "gpu/render_graph/offscreen/forward_graph.hpp"

namespace qv::gpu::render_graph::offscreen {

Result<std::vector<float>> read_offscreen_color(const gpu::Device& device, const gpu::Queue& queue,
                                                const OffscreenColorTarget& target,
                                                const std::vector<const ResourceBarrier*>& barriers) {
    if (barriers.empty()) return unexpected(Error::render(kLostColorTransition));
    // A default-constructed target has a null texture; it must be caught before the dereference
    // below.
    if (target.texture == nullptr) return unexpected(Error::render("offscreen readback has no colour target"));
    return gpu::readback::read_hdr_texture(device, queue, *target.texture, target.width, target.height, target.format);
}

Result<std::vector<float>> execute_offscreen_readback(RendererGraphPlan& plan, const gpu::Device& device,
                                                      const gpu::Queue& queue, const OffscreenColorTarget& target) {
    // The cursor has moved on before the body runs, so a failed readback can't be repeated through
    // the same plan.
    return plan.execute_with_barriers(kReadbackPass, [&](const std::vector<const ResourceBarrier*>& barriers) {
        return read_offscreen_color(device, queue, target, barriers);
    });
}

}  // namespace qv::gpu::render_graph::offscreen
