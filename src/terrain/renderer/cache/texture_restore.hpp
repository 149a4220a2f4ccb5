// Writing cached pass outputs back into the textures and buffers bound to a
// render-graph pass, so that a restored pass leaves what an executed one
// would have left. The texels are sized and uploaded by the format they were
// stored in (4 bytes for RGBA8, 8 for RGBA16F...), never by an assumed
// size, and must match the bound texture's format. Depth textures cannot be
// the destination of a copy in WebGPU: their values go through an r32float
// texture and a full-screen pass that writes depth.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/render_graph/gpu/execution.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/depth_restore/depth_restorer.hpp"

namespace qv::terrain::renderer {

// The depth writer and the image it restores, under the names the
// renderer's passes use.
using depth_restore::DepthRestorer;
using depth_restore::RestoredImage;

// The checks restore_texture makes before it writes, in its order, with
// `byte_count` standing for the texels' size and `have_depth` for whether a
// depth restore pass is at hand; the bound texture.
Result<std::shared_ptr<gpu::resources::TrackedTexture>> check_restore_target(
    const gpu::render_graph::RendererGraphExecution& execution, std::string_view pass, gpu::render_graph::ResourceHandle handle,
    std::uint32_t width, std::uint32_t height, std::uint32_t layers, WGPUTextureFormat format,
    std::uint64_t byte_count, bool have_depth);

// Looks the handle up among the pass's bound resources ("graph pass
// \"<pass>\" requested unbound texture ResourceHandle(n)" or "..., but a
// buffer is bound", Render), checks the stored format and size against the
// bound texture (InvalidData) and writes the texels at mip 0 from the
// origin. Depth formats need `depth` (Unsupported without it).
Result<void> restore_texture(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                             const gpu::Queue& queue, std::string_view pass, gpu::render_graph::ResourceHandle handle,
                             const RestoredImage& image, const DepthRestorer* depth);

// Writes the bytes at the start of the buffer bound to the handle; they must
// fit it.
Result<void> restore_buffer(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Queue& queue,
                            std::string_view pass, gpu::render_graph::ResourceHandle handle,
                            std::span<const std::uint8_t> bytes);

// Bytes per texel of the formats a terrain pass output is stored in (the
// depth aspect for depth formats); none for any other format.
std::optional<std::uint32_t> restorable_texel_bytes(WGPUTextureFormat format) noexcept;

}  // namespace qv::terrain::renderer
