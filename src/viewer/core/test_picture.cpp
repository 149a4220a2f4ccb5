/*
 * The clear is an empty render pass recorded into the caller's encoder, so it takes effect only
 * when the second function finishes and submits that encoder. Passes recorded between the two
 * calls draw over the cleared colour, and the first failing step hands its error back in place of
 * the bytes.
 */
#include "viewer/core/test_picture.hpp"

#include <utility>

#include "gpu/readback/texture_readback.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/core/rgba_order.hpp"

namespace qv::viewer {

void clear_colour_target(const gpu::CommandEncoder& encoder, const gpu::TextureView& view, const gpu::Color& clear,
                         std::string label) {
    gpu::RenderPassSpec spec;
    spec.label = std::move(label);
    gpu::ColorAttachment attachment;
    attachment.view = view;
    attachment.clear = clear;
    spec.colors.push_back(std::move(attachment));
    gpu::begin_render_pass(encoder, spec).end();
}

Result<std::vector<std::uint8_t>> submit_and_read_opaque(const gpu::Device& device, const gpu::Queue& queue,
                                                         const gpu::CommandEncoder& encoder,
                                                         const gpu::resources::TrackedTexture& colour) {
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(queue, {&*commands});
    // Read after the submit so that the passes are in the texture; the bytes come in its own
    // format, which the conversion below needs.
    auto bytes =
        gpu::readback::read_texture_tight(device, queue, colour, colour.size().width, colour.size().height, colour.format());
    if (!bytes) return unexpected(std::move(bytes).error());
    to_opaque_rgba(*bytes, colour.format());
    return bytes;
}

}  // namespace qv::viewer
