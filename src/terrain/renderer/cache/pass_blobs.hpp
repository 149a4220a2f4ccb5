// The stored form of the terrain pass outputs: what a cached frame stores
// after a pass ran and what it writes back when the pass is restored
// instead. Blobs are typed (terrain/cache/blobs.hpp). Each pass names
// which of these its outputs take (frame_pass.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/render_graph/gpu/execution.hpp"
#include "render/frames/host_texels.hpp"
#include "terrain/cache/blobs.hpp"
#include "terrain/renderer/cache/texture_restore.hpp"

namespace qv::terrain::renderer {

// What the frame declared for its pass outputs.
struct TerrainPassShapes {
    std::uint32_t uniform_bytes = 0;
    std::uint32_t shadow_size = 1;
    std::uint32_t shadow_layers = 1;
    bool shadows_enabled = false;
    std::uint32_t beauty_width = 1, beauty_height = 1;
    std::uint32_t output_width = 1, output_height = 1;
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA8Unorm;
};

// Rgba8 for the 4-byte RGBA formats, Rgba16Float for RGBA16F; none else.
std::optional<terrain::cache::BlobKind> color_blob_kind(WGPUTextureFormat format) noexcept;

// The three kinds of pass output and how each is stored: the prepared
// uniforms as raw bytes, the shadow depth array as run-length coded depth
// words (a blob without layers while shadows are off), a colour image
// (the beauty, or the output when `output`) under the kind of its format.
// Each restore checks the blob against what this frame declared first.
Result<terrain::cache::Bytes> capture_prepared_blob(std::span<const std::uint8_t> prepared_uniforms);
Result<void> restore_prepared_blob(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Queue& queue,
                                   std::string_view pass, gpu::render_graph::ResourceHandle uniforms,
                                   terrain::cache::ByteView blob, const TerrainPassShapes& shapes);

Result<terrain::cache::Bytes> capture_shadow_blob(gpu::render_graph::RendererGraphExecution& execution,
                                                 gpu::render_graph::ResourceHandle depth_array,
                                                 const TerrainPassShapes& shapes);
Result<void> restore_shadow_blob(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                                 const gpu::Queue& queue, std::string_view pass,
                                 gpu::render_graph::ResourceHandle depth_array, terrain::cache::ByteView blob,
                                 const TerrainPassShapes& shapes, const DepthRestorer* depth);

// A shadow blob checked as restore_shadow_blob checks it, whose depth is
// still to be written: the texture it goes to, the blob kept whole (the
// runs after its header) and the depth array's extent.
struct CheckedShadowBlob {
    std::shared_ptr<const gpu::resources::TrackedTexture> target;
    terrain::cache::Bytes blob;
    std::size_t runs_offset = 0;
    std::uint32_t size = 0;
    std::uint32_t layers = 0;
};
// Takes the blob; nothing for a blob without layers (shadows off), which
// writes nothing.
Result<std::optional<CheckedShadowBlob>> check_shadow_blob(const gpu::render_graph::RendererGraphExecution& execution,
                                                           std::string_view pass,
                                                           gpu::render_graph::ResourceHandle depth_array,
                                                           terrain::cache::Bytes&& blob,
                                                           const TerrainPassShapes& shapes);
// Decodes the runs and draws them into the texture, then submits.
Result<void> write_shadow_blob(const CheckedShadowBlob& checked, const gpu::Device& device, const gpu::Queue& queue,
                               const DepthRestorer& depth);

Result<terrain::cache::Bytes> capture_color_blob(gpu::render_graph::RendererGraphExecution& execution,
                                                gpu::render_graph::ResourceHandle image, const TerrainPassShapes& shapes,
                                                bool output);
Result<void> restore_color_blob(const gpu::render_graph::RendererGraphExecution& execution, const gpu::Device& device,
                                const gpu::Queue& queue, std::string_view pass, gpu::render_graph::ResourceHandle image,
                                terrain::cache::ByteView blob, const TerrainPassShapes& shapes, bool output,
                                const DepthRestorer* depth);

// The texels of a colour blob that restore_color_blob wrote, kept on the
// host: the blob taken whole, its payload as the texels.
Result<render::frames::HostTexels> color_blob_texels(terrain::cache::Bytes&& blob, const TerrainPassShapes& shapes,
                                             bool output);

// The PNG a frame's save writes of the texels of a colour blob of 8-bit
// RGBA, encoded ahead; none for a blob that restore_color_blob would refuse
// or of another kind, which a save encodes as usual.
std::shared_ptr<const formats::files::EncodedPng> color_blob_png(terrain::cache::ByteView blob,
                                                          const TerrainPassShapes& shapes, bool output);

}  // namespace qv::terrain::renderer
