/*
 * Copies a captured frame's readback buffers to host memory and decodes them using the counts and
 * tables stored in the same capture. Both readers go through map_ridev_readback, so each waits for
 * the device to go idle. A mapping error is passed on unchanged, while a decoder's error is
 * wrapped as a render error.
 */
#include "terrain/globe_capture/capture_readback.hpp"

#include <utility>

#include "gpu/webgpu/sync.hpp"

namespace qv::terrain::globe_capture {

Result<std::vector<std::uint8_t>> map_ridev_readback(const gpu::Device& device,
                                                     const gpu::resources::TrackedBuffer& buffer) {
    // The copy into the buffer must be submitted before this call; waiting for idle then ensures
    // its writes are there to map.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    return gpu::map_read(device, buffer.buffer(), 0, buffer.size());
}

Result<std::vector<terrain::globe_scene::ProjectionSample>> read_ridev_projection(const gpu::Device& device,
                                                                                 const RidevFrameCapture& frame) {
    auto bytes = map_ridev_readback(device, frame.readbacks.projection);
    if (!bytes) return unexpected(std::move(bytes).error());
    auto samples = terrain::globe_scene::decode_projection_samples(*bytes, frame.vertex_count);
    if (!samples) return unexpected(Error::render(samples.error()));
    return std::move(*samples);
}

Result<std::vector<terrain::globe_scene::SelectedDraw>> read_exact_selection(const gpu::Device& device,
                                                                            const RidevFrameCapture& frame) {
    auto bytes = map_ridev_readback(device, frame.readbacks.selection);
    if (!bytes) return unexpected(std::move(bytes).error());
    // The layout arguments must describe the frame that filled the buffer, so all of them come
    // from `frame`.
    auto draws = terrain::globe_scene::decode_exact_selection(*bytes, frame.tile_capacity, frame.lod_count,
                                                              frame.draw_templates, frame.tile_ids);
    if (!draws) return unexpected(Error::render(draws.error()));
    // Moves the vector out of the local result instead of copying it.
    return std::move(*draws);
}

}  // namespace qv::terrain::globe_capture
