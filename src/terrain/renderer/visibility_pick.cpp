#include "terrain/renderer/visibility_pick.hpp"

#include <cstring>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/passes/visibility/visibility_readback.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

// Each texel lands in a row of its own: buffer copies of texture rows are
// aligned to 256 bytes.
constexpr std::uint32_t kPickRowBytes = 256;

}  // namespace

Result<std::vector<std::optional<render::picking::VisibilityIdentity>>> pick_visibility_pixels(
    TerrainScene& scene, std::span<const std::array<std::uint32_t, 2>> pixels) {
    foundation::util::EngineLock lock(scene.visibility.mutex);
    if (!scene.visibility.buffer || !scene.visibility.buffer->identities_written) return unexpected(Error::render("no completed visibility render is available"));
    const TerrainVisibilityBuffer& buffer = *scene.visibility.buffer;
    std::vector<std::optional<render::picking::VisibilityIdentity>> answers;
    if (pixels.empty()) return answers;
    QV_TRY(render::picking::check_visibility_pick_pixels(pixels, buffer.width, buffer.height));

    const gpu::Device& device = scene.device();
    const std::uint64_t size = std::uint64_t{kPickRowBytes} * pixels.size();
    QV_TRY_ASSIGN(readback, gpu::resources::tracked_create_buffer(
                                device, {.label = "picking.visibility.readback",
                                         .size = size,
                                         .usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst}));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "picking.visibility.encoder");
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        gpu::copy_texture_to_buffer(
            encoder, {.texture = buffer.ids->texture(), .x = pixels[i][0], .y = pixels[i][1]},
            {.buffer = readback.buffer(),
             .layout = {.offset = i * kPickRowBytes, .bytes_per_row = kPickRowBytes, .rows_per_image = 1}},
            {1, 1, 1});
    }
    QV_TRY_ASSIGN(commands, gpu::finish_commands(device, encoder));
    gpu::submit(scene.queue(), {&commands});
    QV_TRY_ASSIGN(bytes, read_idle_buffer(device, readback.buffer(), size,
                                          {.dropped = "visibility picking callback dropped",
                                           .map_failed = "visibility picking map failed: "}));
    answers.reserve(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + i * kPickRowBytes, sizeof value);
        answers.push_back(render::picking::decode_visibility_id(value));
    }
    return answers;
}

}  // namespace qv::terrain::renderer
