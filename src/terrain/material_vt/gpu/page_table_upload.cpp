#include "terrain/material_vt/gpu/page_table_upload.hpp"

#include <cstring>
#include <span>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/material_vt/page_table_layout.hpp"

namespace qv::terrain::material_vt {

Result<gpu::resources::TrackedTexture> create_page_table_texture(const gpu::Device& device,
                                                            const TerrainMaterialVTRuntime& runtime,
                                                            WGPUTextureUsage extra_usage) {
    const auto size = page_table_texture_size(runtime.page_table_base_size, runtime.mip_count);
    return gpu::resources::tracked_create_texture(
        device, gpu::texture_2d_array(kPageTableLabel, size[0], size[1], 3 * runtime.material_count,
                                      WGPUTextureFormat_RGBA32Float,
                                      WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst | extra_usage));
}

std::uint32_t upload_page_tables(TerrainMaterialVTRuntime& runtime, const gpu::Device& device,
                                 const gpu::Queue& queue, const gpu::Texture& page_table) {
    const std::vector<PageTableWrite> writes = take_page_table_writes(runtime);
    std::uint32_t made = 0;
    for (const PageTableWrite& w : writes) {
        const std::vector<PageTableEntry>& level = runtime.page_tables[w.level];
        const std::uint64_t first = w.first_row * w.width;
        const std::uint64_t count = std::uint64_t{w.rows} * w.width;
        if (first + count > level.size()) continue;
        const std::vector<float> texels =
            page_table_texels(std::span<const PageTableEntry>(level).subspan(first, count));
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texels.data()),
                                                  texels.size() * sizeof(float));
        gpu::write_texture(queue, gpu::TextureRegion{page_table, 0, w.origin.x, w.origin.y, w.layer},
                           bytes,
                           gpu::TexelLayout{0, static_cast<std::uint32_t>(w.width * kPageTableTexelBytes), w.rows},
                           gpu::Extent3D{w.width, w.rows, 1});
        ++made;
        // An empty submission flushes the queued write; waiting here keeps
        // at most one write's bytes in flight.
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, kPageTableUploadLabel);
        if (auto commands = gpu::finish_commands(device, encoder); commands.ok()) gpu::submit(queue, {&*commands});
        gpu::poll(device, gpu::PollMode::UntilIdle);
    }
    return made;
}

}  // namespace qv::terrain::material_vt
