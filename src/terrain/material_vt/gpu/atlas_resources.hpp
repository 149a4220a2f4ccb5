// The material virtual texture's GPU half for one runtime: the atlas (one
// RGBA8 atlas for every family, or one block-compressed atlas per family),
// the page table, the staging ring pages cross to the GPU through, and the
// feedback buffer the shaders report missing pages in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/material_vt/paging.hpp"
#include "terrain/material_vt/runtime.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/transfers/feedback_buffer.hpp"
#include "gpu/transfers/staging_ring.hpp"

namespace qv::terrain::material_vt {

inline constexpr const char* kAtlasLabel = "terrain.material_vt.atlas";
inline constexpr const char* kUploadsLabel = "terrain.material_vt.uploads";

// Formats of the atlases: Rgba8UnormSrgb alone, or BC7 sRGB (albedo),
// BC5 (normal) and BC7 (mask).
std::vector<WGPUTextureFormat> atlas_formats(bool bc_atlas);

struct MaterialVtGpu {
    std::vector<gpu::resources::TrackedTexture> atlases;
    std::vector<gpu::TextureView> atlas_views;  // 2D-array views, as the terrain shader samples them
    std::optional<gpu::resources::TrackedTexture> page_table;
    gpu::TextureView page_table_view;
    std::optional<gpu::transfers::StagingRing> staging;
    // The shaders' page requests, when the runtime uses feedback.
    std::optional<gpu::transfers::FeedbackBuffer> feedback;
};

Result<MaterialVtGpu> create_material_vt_gpu(const gpu::Device& device, const gpu::Queue& queue,
                                             const TerrainMaterialVTRuntime& runtime);

// Pages go through the staging ring and buffer-to-texture copies on the
// batch's encoder; a block-compressed page that is not block-aligned, or
// one the ring has no room for, is written straight into the atlas.
class GpuAtlasUploader final : public AtlasUploader {
public:
    GpuAtlasUploader(const gpu::Device& device, const gpu::Queue& queue, MaterialVtGpu& gpu,
                     const TerrainMaterialVTRuntime& runtime);
    void upload(const TileKey& key, const AtlasSlot& slot, std::span<const std::uint8_t> data) override;
    Result<void> submit_batch() override;

private:
    const gpu::Device& device_;
    const gpu::Queue& queue_;
    MaterialVtGpu& gpu_;
    std::uint32_t slot_size_;
    bool bc_atlas_;
    std::optional<gpu::CommandEncoder> encoder_;
};

}  // namespace qv::terrain::material_vt
