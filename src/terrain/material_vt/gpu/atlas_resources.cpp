#include "terrain/material_vt/gpu/atlas_resources.hpp"

#include <algorithm>
#include <cstring>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/material_vt/gpu/page_table_upload.hpp"

namespace qv::terrain::material_vt {
namespace {

constexpr std::uint32_t kStagingBuffers = 3;
constexpr std::uint64_t kStagingBufferBytes = 8'388'608;
constexpr std::uint32_t kRowAlignment = 256;

struct RowLayout {
    std::uint32_t bytes_per_row = 0;
    std::uint32_t rows = 0;
    std::uint32_t padded = 0;
};

RowLayout row_layout(std::uint32_t slot_size, bool bc_atlas) {
    RowLayout r;
    if (bc_atlas) {
        const std::uint32_t blocks = (slot_size + 3) / 4;
        r.bytes_per_row = blocks * 16;
        r.rows = blocks;
    } else {
        r.bytes_per_row = slot_size * 4;
        r.rows = slot_size;
    }
    r.padded = (r.bytes_per_row + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    return r;
}

}  // namespace

std::vector<WGPUTextureFormat> atlas_formats(bool bc_atlas) {
    if (!bc_atlas) return {WGPUTextureFormat_RGBA8UnormSrgb};
    return {WGPUTextureFormat_BC7RGBAUnormSrgb, WGPUTextureFormat_BC5RGUnorm, WGPUTextureFormat_BC7RGBAUnorm};
}

Result<MaterialVtGpu> create_material_vt_gpu(const gpu::Device& device, const gpu::Queue& queue,
                                             const TerrainMaterialVTRuntime& runtime) {
    MaterialVtGpu out;
    for (const WGPUTextureFormat format : atlas_formats(runtime.bc_atlas)) {
        auto atlas = gpu::resources::tracked_create_texture(
            device, gpu::texture_2d(kAtlasLabel, runtime.atlas_size, runtime.atlas_size, format,
                                    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
        if (!atlas) return unexpected(atlas.error());
        auto view = atlas->create_view(gpu::view_2d_array("terrain.material_vt.atlas.view"));
        if (!view) return unexpected(view.error());
        out.atlases.push_back(std::move(*atlas));
        out.atlas_views.push_back(std::move(*view));
    }
    auto table = create_page_table_texture(device, runtime);
    if (!table) return unexpected(table.error());
    auto table_view = table->create_view(gpu::view_2d_array("terrain.material_vt.page_table.view"));
    if (!table_view) return unexpected(table_view.error());
    out.page_table.emplace(std::move(*table));
    out.page_table_view = std::move(*table_view);
    const std::uint64_t page_bytes = 4ull * runtime.slot_size * runtime.slot_size;
    auto ring = gpu::transfers::StagingRing::create(device, queue, kStagingBuffers,
                                               std::max<std::uint64_t>(page_bytes, kStagingBufferBytes));
    if (!ring) return unexpected(ring.error());
    out.staging.emplace(std::move(*ring));
    out.staging->publish_stats();
    if (runtime.use_feedback) {
        auto feedback = gpu::transfers::FeedbackBuffer::create(
            device, gpu::transfers::FeedbackLayout{runtime.tiles_x, runtime.tiles_y, runtime.mip_count, runtime.material_count});
        if (!feedback) return unexpected(feedback.error());
        out.feedback.emplace(std::move(*feedback));
    }
    return out;
}

GpuAtlasUploader::GpuAtlasUploader(const gpu::Device& device, const gpu::Queue& queue, MaterialVtGpu& gpu,
                                   const TerrainMaterialVTRuntime& runtime)
    : device_(device), queue_(queue), gpu_(gpu), slot_size_(runtime.slot_size), bc_atlas_(runtime.bc_atlas) {}

void GpuAtlasUploader::upload(const TileKey& key, const AtlasSlot& slot, std::span<const std::uint8_t> data) {
    const std::size_t atlas_index = bc_atlas_ ? std::min<std::size_t>(key.family_slot, gpu_.atlases.size() - 1) : 0;
    const gpu::Texture& atlas = gpu_.atlases[atlas_index].texture();
    const RowLayout rows = row_layout(slot_size_, bc_atlas_);
    const gpu::TextureRegion region{atlas, 0, slot.x, slot.y, 0};
    const gpu::Extent3D extent{slot_size_, slot_size_, 1};
    const bool exact = data.size() == std::uint64_t{rows.bytes_per_row} * rows.rows;
    const bool staged_route =
        !bc_atlas_ || (slot_size_ % 4 == 0 && slot.x % 4 == 0 && slot.y % 4 == 0 && exact);
    if (staged_route && exact && gpu_.staging) {
        if (const auto slice = gpu_.staging->allocate(std::uint64_t{rows.padded} * rows.rows)) {
            if (rows.padded == rows.bytes_per_row) {
                gpu::write_buffer(queue_, *slice->buffer, slice->offset, data);
            } else {
                // Copies read rows at a 256-byte pitch; the gaps stay zero.
                std::vector<std::uint8_t> padded(std::size_t{rows.padded} * rows.rows, 0);
                for (std::uint32_t r = 0; r < rows.rows; ++r)
                    std::memcpy(padded.data() + std::size_t{r} * rows.padded,
                                data.data() + std::size_t{r} * rows.bytes_per_row, rows.bytes_per_row);
                gpu::write_buffer(queue_, *slice->buffer, slice->offset, padded);
            }
            if (!encoder_) encoder_ = gpu::create_command_encoder(device_, kUploadsLabel);
            gpu::copy_buffer_to_texture(*encoder_,
                                        gpu::BufferImage{*slice->buffer, {slice->offset, rows.padded, rows.rows}},
                                        region, extent);
            return;
        }
    }
    gpu::write_texture(queue_, region, data, gpu::TexelLayout{0, rows.bytes_per_row, rows.rows}, extent);
}

Result<void> GpuAtlasUploader::submit_batch() {
    const gpu::CommandEncoder encoder =
        encoder_ ? std::move(*encoder_) : gpu::create_command_encoder(device_, kUploadsLabel);
    encoder_.reset();
    auto commands = gpu::finish_commands(device_, encoder);
    if (!commands) return unexpected(commands.error());
    const gpu::SubmissionIndex index = gpu::submit(queue_, {&*commands});
    if (gpu_.staging) gpu_.staging->submitted(index);
    gpu::poll(device_, gpu::PollMode::UntilIdle);
    if (gpu_.staging) gpu_.staging->publish_stats();
    return {};
}

}  // namespace qv::terrain::material_vt
