#include "terrain_renderer/scene/material_vt_frame.hpp"

#include <algorithm>

#include "core/capabilities.hpp"
#include "core/degradation.hpp"
#include "gpu/buffers.hpp"
#include "gpu/device.hpp"
#include "gpu/optional_features.hpp"
#include "material_vt_gpu/page_table_upload.hpp"
#include "terrain_renderer/scene/scene.hpp"
#include "util/engine_lock.hpp"

namespace qv::terrain_renderer {
namespace {

constexpr std::array<float, 4> kNormalFallback{0.5f, 0.5f, 1.0f, 1.0f};
constexpr std::array<float, 4> kMaskFallback{1.0f, 1.0f, 1.0f, 1.0f};

// Block compression needs the device to sample an array of atlases with
// per-pixel indices too; each capability it lacks is recorded once per
// configuration and the single RGBA8 atlas serves.
bool block_compressed_atlas(const gpu::Device& device, bool record) {
    const FeatureSet features = gpu::optional_features_in(gpu::device_features(device));
    const bool bc = features.contains(OptionalFeature::TextureCompressionBc);
    const bool indexing = features.contains(OptionalFeature::TextureBindingArray) &&
                          features.contains(OptionalFeature::SampledTextureAndStorageBufferArrayNonUniformIndexing);
    if (record && !bc)
        record_degradation("rendering_fallback", "terrain_vt_bc_atlas",
                           "adapter lacks TEXTURE_COMPRESSION_BC; using raw RGBA8 atlas uploads");
    if (record && !indexing)
        record_degradation("rendering_fallback", "terrain_vt_bindless_atlas",
                           "adapter lacks descriptor indexing; using the single-atlas compatibility path");
    return bc && indexing;
}

void write_blocks(TerrainScene& scene, const material_vt::TerrainMaterialVTRuntime* runtime) {
    const auto uniforms = vt_uniform_block(runtime);
    const auto fallbacks = vt_fallback_block(runtime);
    gpu::write_buffer(scene.queue(), scene.vt.uniforms->buffer(), 0, gpu::bytes_of(uniforms));
    gpu::write_buffer(scene.queue(), scene.vt.fallback_colors->buffer(), 0, gpu::bytes_of(fallbacks));
}

}  // namespace

std::array<float, kVtUniformFloats> vt_uniform_block(const material_vt::TerrainMaterialVTRuntime* rt) {
    std::array<float, kVtUniformFloats> b{};
    if (rt == nullptr) return b;
    const bool albedo = (rt->family_mask & material_vt::kAlbedoBit) != 0 &&
                        std::any_of(rt->prepared_sources.begin(), rt->prepared_sources.end(),
                                    [](const auto& s) { return s.first.first == material_vt::kAlbedoSlot; });
    const float atlas = static_cast<float>(rt->atlas_size);
    const std::array<float, kVtUniformFloats> values{
        // params: enabled, material count, tile size, border
        albedo ? 1.0f : 0.0f, static_cast<float>(rt->material_count), static_cast<float>(rt->tile_size),
        static_cast<float>(rt->tile_border),
        // atlas: size and its inverse
        atlas, atlas, 1.0f / atlas, 1.0f / atlas,
        // virtual size, mip count
        static_cast<float>(rt->virtual_size_px.first), static_cast<float>(rt->virtual_size_px.second),
        static_cast<float>(rt->mip_count), 0.0f,
        // layer uv scales
        1.0f, 1.0f, 1.0f, 1.0f,
        // page table: mip-0 tiles, packed base size
        static_cast<float>(rt->tiles_x), static_cast<float>(rt->tiles_y),
        static_cast<float>(rt->page_table_base_size.first), static_cast<float>(rt->page_table_base_size.second)};
    return values;
}

std::array<float, kVtFallbackFloats> vt_fallback_block(const material_vt::TerrainMaterialVTRuntime* rt) {
    std::array<float, kVtFallbackFloats> b{};
    const std::array<float, 4> albedo = rt ? rt->fallback_colors[0] : std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        std::copy(albedo.begin(), albedo.end(), b.begin() + 4 * i);
        std::copy(kNormalFallback.begin(), kNormalFallback.end(), b.begin() + 16 + 4 * i);
        std::copy(kMaskFallback.begin(), kMaskFallback.end(), b.begin() + 32 + 4 * i);
    }
    return b;
}

Result<void> validate_material_vt_request(TerrainScene& scene, const terrain_params::TerrainParams& params,
                                          std::uint32_t material_count) {
    util::EngineLock lock(scene.vt.mutex);
    return scene.vt.material.validate_request(params, material_count);
}

Result<bool> prepare_material_vt_frame(TerrainScene& scene, const terrain_params::TerrainParams& params,
                                       std::uint32_t material_layer_count, std::uint32_t width,
                                       std::uint32_t height) {
    util::EngineLock lock(scene.vt.mutex);
    material_vt::TerrainMaterialVT& owner = scene.vt.material;
    const bool bc_atlas = block_compressed_atlas(scene.device(), false);
    auto frame = owner.prepare_runtime(params, material_layer_count, bc_atlas);
    if (!frame) return unexpected(frame.error());
    if (!frame->active) {
        scene.vt.gpu.reset();
        write_blocks(scene, nullptr);
        return false;
    }
    if (frame->rebuilt || !scene.vt.gpu) {
        if (frame->rebuilt) block_compressed_atlas(scene.device(), true);
        scene.vt.gpu.reset();
        auto gpu = material_vt::create_material_vt_gpu(scene.device(), scene.queue(), *owner.runtime);
        if (!gpu) {
            // A runtime without its atlas would page into nothing.
            owner.runtime.reset();
            return unexpected(gpu.error());
        }
        scene.vt.gpu.emplace(std::move(*gpu));
    }
    write_blocks(scene, owner.runtime.get());
    material_vt::GpuAtlasUploader uploader(scene.device(), scene.queue(), *scene.vt.gpu, *owner.runtime);
    const Result<void> paged = owner.page_frame(params, width, height, {}, uploader);
    // Entries of pages handled before a failure are kept: their copies were
    // submitted, so the table goes up either way.
    material_vt::upload_page_tables(*owner.runtime, scene.device(), scene.queue(),
                                    scene.vt.gpu->page_table->texture());
    if (!paged) return unexpected(paged.error());
    return true;
}

}  // namespace qv::terrain_renderer
