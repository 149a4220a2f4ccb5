/*
 * Creates the GPU objects that terrain draws share, in build stages, and compiles pipeline
 * variants when a frame first asks for them. Each stage makes an object as a local, returns early
 * if that fails, and otherwise moves it into a scene member. Stages lean on earlier ones: the blit
 * pipelines need the blit layouts from the frame inputs. At frame time the sample count is settled
 * first, then the visibility write pipeline, then the variants that depend on both. Apart from the
 * reflection's pipeline, these lookups share pipeline_cache under pipeline_mutex.
 */
#include "terrain/renderer/scene/scene.hpp"

#include <array>
#include <cstring>
#include <numeric>

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/context/environment.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/scene/vt_fallbacks.hpp"
#include "foundation/util/engine_lock.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::renderer {

// Only stores the handles it is given. The layouts, samplers and pipelines stay empty until the
// build stages fill them, except the light list's layout, which arrives inside the finished light
// buffer.
TerrainScene::TerrainScene(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter, render::lighting::LightBuffer lights,
                           WGPUTextureFormat color_format, bool bindless)
    : light_buffer(std::move(lights)),
      device_(std::move(device)),
      queue_(std::move(queue)),
      adapter_(std::move(adapter)),
      color_format_(color_format),
      bindless_(bindless) {}

// The material layers' layout: with descriptor indexing its atlas binding
// is an array of the fallback atlases.
Result<gpu::BindGroupLayout> TerrainScene::create_material_layer_layout() const {
    // A count of 0 asks for the plain layout without an atlas array. The count given here and the
    // one in the array entry below must agree.
    const LayoutSpec spec = material_layer_layout_spec(bindless_ ? kAtlasFallbackCountWithBc : 0);
    if (!bindless_) return create_layout(device_, spec);
    // Binding 8 is the atlas binding. Its array length is the same whether or not the device has
    // BC compression, because this function looks at bindless_ alone.
    const std::array<gpu::LayoutArray, 1> arrays = {{{8, kAtlasFallbackCountWithBc}}};
    return gpu::create_bind_group_layout_with_arrays(device_, spec.label, spec.entries, arrays);
}

// The position in the list is the group index, from main as group 0 to the material layers as
// group 6, so reordering would break the pipelines' bind groups. The entries are addresses of
// scene members: they hold only while the scene lives, and the layouts must be made before a
// pipeline is built from them.
TerrainGroupLayouts TerrainScene::group_layouts() const {
    return {&main_layout,       &light_buffer.bind_group_layout(), &ibl_layout, &shadow_layout, &atmosphere_layout,
            &water_reflection_layout, &material_layer_layout};
}

// What every terrain draw binds: the disabled height page table, the first
// layouts, the nearest samplers, the identity height curve, the water-mask
// and detail-normal fallbacks.
Result<void> TerrainScene::build_frame_inputs() {
    const gpu::Device& d = device_;
    const gpu::Queue& q = queue_;
    // The disabled height page table: zeros, with the empty-entry mark
    // in the first entry (byte 64).
    {
        std::array<std::uint32_t, 24> words{};
        // Word 16 times 4 bytes is byte 64. The 24 words make a buffer of 96 bytes, so 32 bytes
        // remain from the first entry on.
        words[16] = 0xFFFFFFFFu;
        QV_TRY_ASSIGN(table, buffer_with(d, "terrain.height-page-table.disabled",
                                         gpu::bytes_of(std::span<const std::uint32_t>(words)),
                                         WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));
        height_page_table_disabled = std::move(table);
    }

    // The first layouts.
    QV_TRY_ASSIGN(main, create_layout(d, main_layout_spec()));
    // Moving from a local means that a failed creation never leaves a half-made object in the
    // member. The following layouts use the same pattern.
    main_layout = std::move(main);
    QV_TRY_ASSIGN(ibl, create_layout(d, ibl_layout_spec()));
    ibl_layout = std::move(ibl);
    QV_TRY_ASSIGN(blit, create_layout(d, blit_layout_spec()));
    blit_layout = std::move(blit);
    QV_TRY_ASSIGN(background_blit, create_layout(d, background_blit_layout_spec()));
    background_blit_layout = std::move(background_blit);

    // Nearest samplers.
    QV_TRY_ASSIGN(nearest, gpu::create_sampler(d, gpu::clamped_sampler("terrain.sampler.nearest", WGPUFilterMode_Nearest)));
    nearest_sampler = std::move(nearest);
    QV_TRY_ASSIGN(curve_sampler, gpu::create_sampler(d, gpu::clamped_sampler("terrain.height_curve.lut_sampler",
                                                                              WGPUFilterMode_Nearest)));
    height_curve_sampler = std::move(curve_sampler);

    // The identity height curve.
    {
        std::array<float, 256> ramp;
        // Dividing by 255 and not by 256 makes the last entry exactly 1, so the curve covers the
        // full range: entry 0 gives 0, entry 51 gives 0.2 and entry 255 gives 1.
        for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 255.0f;
        QV_TRY_ASSIGN(curve, terrain::params::upload_height_curve_lut(d, q, ramp));
        height_curve.emplace(std::move(curve));
    }

    // Water mask and detail-normal fallbacks.
    {
        const std::array<std::uint8_t, 1> zero = {0};
        // One R8Unorm texel takes a single byte, so the one-element array is the whole image and
        // the mask reads 0 everywhere.
        QV_TRY_ASSIGN(mask, small_texture(d, q, gpu::texture_2d("terrain.water_mask_fallback", 1, 1,
                                                                WGPUTextureFormat_R8Unorm, kSampledCopyDst),
                                          zero));
        water_mask_fallback = std::move(mask);
        // As unorm, 128 reads as about 0.502, which the usual decoding 2x - 1 turns into about
        // 0.004, while 255 turns into 1. The texel is therefore a normal of about (0, 0, 1), which
        // leaves the surface practically unchanged.
        QV_TRY_ASSIGN(flat, small_texture(d, q, gpu::texture_2d("terrain.detail_normal_fallback", 1, 1,
                                                                WGPUTextureFormat_RGBA8Unorm, kSampledCopyDst),
                                          rgba8(128, 128, 255, 255)));
        detail_normal_fallback = std::move(flat);
        QV_TRY_ASSIGN(detail_sampler,
                      switched_sampler(d, linear_spec("terrain.detail_normal.sampler", WGPUMipmapFilterMode_Linear)));
        detail_normal_sampler = std::move(detail_sampler);
    }
    (void)d;
    (void)q;
    return {};
}

// The shadow and atmosphere layouts and the fog record.
Result<void> TerrainScene::build_atmosphere_inputs() {
    const gpu::Device& d = device_;
    const gpu::Queue& q = queue_;
    // Shadow and atmosphere layouts (the light list is made before the scene).
    QV_TRY_ASSIGN(shadow, create_layout(d, shadow_layout_spec()));
    shadow_layout = std::move(shadow);
    QV_TRY_ASSIGN(atmosphere, create_layout(d, atmosphere_layout_spec()));
    atmosphere_layout = std::move(atmosphere);

    // Fog record.
    {
        const FogRecord fog = default_fog_record();
        // CopyDst lets later queue writes replace the record in place, so bind groups that hold
        // this buffer need not be remade when the fog changes.
        QV_TRY_ASSIGN(buffer, buffer_with(d, "terrain.fog.uniform_buffer", gpu::bytes_of(fog),
                                          WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        fog_uniforms = std::move(buffer);
    }
    (void)d;
    (void)q;
    return {};
}

// The material-layer and geometry-resolve layouts, the material-layer
// record and the material virtual texture's fallbacks.
Result<void> TerrainScene::build_material_inputs() {
    const gpu::Device& d = device_;
    const gpu::Queue& q = queue_;
    // Material-layer and geometry-resolve layouts.
    {
        QV_TRY_ASSIGN(layout, create_material_layer_layout());
        material_layer_layout = std::move(layout);
        QV_TRY_ASSIGN(geometry, create_layout(d, geometry_resolve_layout_spec()));
        geometry_resolve_layout = std::move(geometry);
    }

    // Material-layer record.
    {
        const MaterialLayerRecord record = default_material_layer_record();
        QV_TRY_ASSIGN(buffer, buffer_with(d, "terrain.material_layer.uniform_buffer", gpu::bytes_of(record),
                                          kMaterialBlockUsage | WGPUBufferUsage_CopyDst));
        material_layer_uniforms = std::move(buffer);
    }

    // Material virtual-texture fallbacks.
    {
        // The BC feature is asked of the device here because compressed textures cannot be created
        // on a device that lacks it.
        QV_TRY_ASSIGN(atlases, create_vt_atlas_fallbacks(d, q, gpu::device_has_feature(d, WGPUFeatureName_TextureCompressionBC)));
        // Emptied first so that the list holds just the atlases made here, in the order the helper
        // returns them. The loop moves textures and views out, which leaves the local list spent.
        vt.atlas_fallbacks.clear();
        for (VtAtlasFallback& atlas : atlases)
            vt.atlas_fallbacks.push_back({share(std::move(atlas.texture)), std::move(atlas.view)});
        const std::array<std::uint8_t, 16> zero{};
        gpu::TextureSpec table = gpu::texture_2d_array("vt_page_table_fallback", 1, 1, 4, WGPUTextureFormat_RGBA32Float,
                                                       kSampledCopyDst);
        QV_TRY_ASSIGN(page_table, gpu::resources::tracked_create_texture(d, table));
        // The table is 1 x 1 with 4 layers, and an RGBA32Float texel takes 16 bytes, so the upload
        // needs 1 x 1 x 4 x 16 = 64 bytes.
        const std::array<std::uint8_t, 64> zeros{};
        // One row is one texel of 16 bytes and one image is one row, so layer n starts at byte 16n
        // and the last layer at byte 48. A write over several layers must state both strides.
        // Queue writes do not need rows aligned to 256 bytes, unlike buffer-to-texture copies.
        gpu::write_texture(q, {.texture = page_table.texture()}, zeros, {.bytes_per_row = 16, .rows_per_image = 1},
                           table.size);
        // The view has to be made before the next statement moves the texture into shared
        // ownership, since page_table is empty of use after that.
        QV_TRY_ASSIGN(page_view, page_table.create_view(gpu::view_2d_array("vt_page_table_fallback_view")));
        vt.page_table_fallback = {share(std::move(page_table)), std::move(page_view)};
        (void)zero;
        QV_TRY_ASSIGN(vt_uniform_buffer, empty_buffer(d, "vt_uniforms", 160, kMaterialBlockUsage | WGPUBufferUsage_CopyDst));
        vt.uniforms = std::move(vt_uniform_buffer);
        QV_TRY_ASSIGN(colors, empty_buffer(d, "vt_fallback_colors", 256, kMaterialBlockUsage | WGPUBufferUsage_CopyDst));
        vt.fallback_colors = std::move(colors);
        const std::array<std::uint8_t, 16> sixteen_zeros{};
        // With storage usage alone the buffer cannot be a target of queue writes, so its zeros
        // must be supplied at creation.
        QV_TRY_ASSIGN(feedback, buffer_with(d, "vt_feedback_fallback", sixteen_zeros, WGPUBufferUsage_Storage));
        vt.feedback_fallback = std::move(feedback);
        // CopySrc allows the counters to be copied to a mappable buffer for reading, as WebGPU
        // does not let a storage buffer be mapped for reading directly. CopyDst allows them to be
        // reset between uses.
        QV_TRY_ASSIGN(counters, buffer_with(d, "terrain.vt.frame_counters", sixteen_zeros,
                                            WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc));
        vt.frame_counters = std::move(counters);
        QV_TRY_ASSIGN(atlas_sampler, switched_sampler(d, linear_spec("vt_atlas_sampler", WGPUMipmapFilterMode_Nearest)));
        vt.atlas_sampler = std::move(atlas_sampler);
    }
    (void)d;
    (void)q;
    return {};
}

// The terrain pipelines for one sample and the blits.
Result<void> TerrainScene::build_pipelines() {
    const gpu::Device& d = device_;
    const gpu::Queue& q = queue_;
    // Terrain pipelines (one sample) and the blits.
    {
        // The terrain programs come with the frames that need them.
        QV_TRY_ASSIGN(colour_blit, create_blit_pipeline(d, blit_layout, color_format_));
        // A pipeline is bound to the format of its colour target, so the same blit exists twice:
        // once for the scene's colour format and once for RGBA16Float targets.
        QV_TRY_ASSIGN(colour_blit_hdr, create_blit_pipeline(d, blit_layout, WGPUTextureFormat_RGBA16Float));
        QV_TRY_ASSIGN(depth_blit, create_depth_blit_pipeline(d, background_blit_layout, color_format_));
        QV_TRY_ASSIGN(normal_blit, create_normal_blit_pipeline(d, blit_layout, WGPUTextureFormat_RGBA16Float));
        // The members are set only after all four pipelines exist, so a failure in any of them
        // leaves the earlier members as they were.
        blit_pipeline = std::move(colour_blit);
        blit_pipeline_rgba16f = std::move(colour_blit_hdr);
        depth_blit_pipeline = std::move(depth_blit);
        normal_blit_pipeline = std::move(normal_blit);
    }
    (void)d;
    (void)q;
    return {};
}

// The globe background: its resources, with the flat-colour Earth.
Result<void> TerrainScene::build_globe() {
    const gpu::Device& d = device_;
    const gpu::Queue& q = queue_;
    // Layout, uniforms, a 1 x 1 Earth texture, its sampler and the group.
    {
        constexpr WGPUShaderStage kF = WGPUShaderStage_Fragment;
        QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout(
                                  d, "ridev.globe.background.layout",
                                  {gpu::buffer_layout_entry(0, kF, WGPUBufferBindingType_Uniform),
                                   gpu::texture_layout_entry(1, kF, WGPUTextureSampleType_Float,
                                                             WGPUTextureViewDimension_2D),
                                   gpu::sampler_layout_entry(2, kF, WGPUSamplerBindingType_Filtering)}));
        globe.layout = std::move(layout);
        // The buffer is bound into the group below while it still holds no camera data. Later
        // writes go into the same buffer and reach the shader without a new group.
        QV_TRY_ASSIGN(uniforms, empty_buffer(d, "ridev.globe.background.uniform", 208,
                                             WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        globe.uniforms = std::move(uniforms);
        QV_TRY_ASSIGN(earth, create_ridev_earth_texture(d, q, 1, 1, rgba8(9, 24, 31, 255)));
        globe.earth = std::move(earth);
        // The earth sampler filters linearly in every mode.
        gpu::SamplerSpec earth_spec = linear_spec("ridev.globe.earth-sampler", WGPUMipmapFilterMode_Nearest);
        // Wrapping along u lets linear filtering at the left and right edges of the Earth image
        // blend with the opposite edge. Clamping there could show a seam.
        earth_spec.address_u = WGPUAddressMode_Repeat;
        QV_TRY_ASSIGN(earth_sampler, gpu::create_sampler(d, earth_spec));
        globe.earth_sampler = std::move(earth_sampler);
        // Comes last because it binds the buffer, view and sampler made above. A bind group cannot
        // be changed once made, so replacing the Earth texture also requires a new group.
        QV_TRY_ASSIGN(group, create_ridev_globe_background_bind_group(d, globe.layout, globe.uniforms->buffer(),
                                                                      globe.earth.view, globe.earth_sampler));
        globe.bind_group = std::move(group);
    }
    (void)d;
    (void)q;
    return {};
}

// The ledger bookings of the scene's own small images and the empty
// material virtual texture.
Result<void> TerrainScene::finish_build() {
    const gpu::Device& d = device_;
    const gpu::Queue& q = queue_;
    // Ledger registrations of the scene's own small images.
    const std::pair<std::array<std::uint32_t, 2>, WGPUTextureFormat> bookings[] = {
        {{1, 1}, WGPUTextureFormat_RGBA8Unorm},
        {{256, 1}, WGPUTextureFormat_R32Float},
        {{1, 1}, WGPUTextureFormat_R8Unorm},
        {{1, 1}, WGPUTextureFormat_R32Float},
        {{reflection.size, reflection.size}, color_format_},
        {{reflection.size, reflection.size}, WGPUTextureFormat_Depth32Float},
        {{1, 1}, WGPUTextureFormat_RGBA8UnormSrgb},
        {{1, 1}, WGPUTextureFormat_RGBA32Float},
        {{1, 1}, WGPUTextureFormat_RGBA16Float},
    };
    // The handles are kept in the scene so that the bookings last as long as it does. Two entries
    // read reflection.size, so the reflection's size must be set before this stage runs.
    for (const auto& [extent, format] : bookings)
        registrations.push_back(gpu::resources::register_texture(extent[0], extent[1], format));

    // The empty material virtual texture.
    vt.material = terrain::material_vt::TerrainMaterialVT{};
    // Dropped together with the CPU side above, so that no GPU state refers to pages the empty
    // virtual texture does not know.
    vt.gpu.reset();
    (void)d;
    (void)q;
    return {};
}

// Takes pipeline_mutex itself, so a caller that already holds it would deadlock. The functions
// whose names end in _locked expect the caller to hold it instead.
Result<void> TerrainScene::ensure_pipeline_sample_count(std::uint32_t sample_count) {
    foundation::util::EngineLock cache_lock(pipeline_mutex);
    if (pipeline_cache.sample_count != sample_count) {
        if (!gpu::is_valid_sample_count(sample_count))
            return unexpected(Error::invalid_argument("render pipeline 'terrain_pbr_pom.pipeline' may have 1, 2, 4, 8 "
                                                      "or 16 samples, not " + std::to_string(sample_count)));
        // Forward and resolve lookups hand out pointers into these maps, so clearing them ends the
        // life of those pointers. The surface maps stay, because deferred shading runs at one
        // sample only.
        pipeline_cache.main.clear();
        pipeline_cache.clipmap.clear();
        pipeline_cache.visibility_write.reset();
        pipeline_cache.visibility_resolve_variants.clear();
        // Going from 1 to 4 samples empties the variants and leaves visibility_write unset. Going
        // back to 1 empties them again, and the write pipeline is compiled anew at its next
        // request.
        pipeline_cache.sample_count = sample_count;
    }
    return {};
}

// Success does not mean that a pipeline exists: with several samples or without primitive indices
// this returns normally and makes none. Callers have to look at visibility_write itself.
Result<void> TerrainScene::ensure_visibility_write_locked() {
    // Without primitive indices the visibility passes cannot compile; such
    // frames shade forward. Both programs come with the first frame that
    // draws through the visibility buffer, not with every clipmap frame:
    // most shade from the surface samples and never draw with them.
    if (pipeline_cache.sample_count == 1 && !pipeline_cache.visibility_write && device_has_primitive_index(device_)) {
        QV_TRY_ASSIGN(write, create_clipmap_visibility_write_pipeline(device_, main_layout));
        pipeline_cache.visibility_write = std::move(write);
    }
    return {};
}

Result<const gpu::RenderPipeline*> TerrainScene::forward_pipeline_locked(const TerrainProgramFeatures& features,
                                                                        bool clipmap) {
    // The same features may be a key in both maps, yet the geometry differs, so the map chosen
    // here must match the creator called below.
    auto& variants = clipmap ? pipeline_cache.clipmap : pipeline_cache.main;
    if (auto found = variants.find(features); found != variants.end()) return &found->second;
    auto made = clipmap ? create_clipmap_pipeline(device_, group_layouts(), color_format_, pipeline_cache.sample_count,
                                                  features)
                        : create_render_pipeline(device_, group_layouts(), color_format_, pipeline_cache.sample_count,
                                                 features);
    // A failed compile returns before anything is stored, so the next request for these features
    // tries again.
    QV_TRY(made);
    // The lookup above missed under the same lock, so this inserts. Map nodes do not move, so the
    // pointer survives later insertions and ends only when the map is cleared.
    return &variants.emplace(features, std::move(*made)).first->second;
}

Result<const gpu::RenderPipeline*> TerrainScene::visibility_resolve_pipeline_locked(
    const TerrainProgramFeatures& features) {
    // The visibility passes go together: no write pipeline (a multisampled
    // count, a device without primitive indices), no resolve.
    if (!pipeline_cache.visibility_write)
        return unexpected(Error::render("visibility resolve pipeline not initialized"));
    // A write pipeline exists only at one sample, since it is made at that count and dropped on a
    // change. That is why the resolve creator below takes no sample count.
    auto& variants = pipeline_cache.visibility_resolve_variants;
    if (auto found = variants.find(features); found != variants.end()) return &found->second;
    QV_TRY_ASSIGN(made, create_clipmap_visibility_resolve_pipeline(device_, group_layouts(), geometry_resolve_layout,
                                                                   color_format_, features));
    return &variants.emplace(features, std::move(made)).first->second;
}

Result<const gpu::RenderPipeline*> TerrainScene::reflection_pipeline_locked() {
    // The pipeline lives with the reflection, not in pipeline_cache, so a change of the frame's
    // sample count does not drop it.
    if (!reflection.pipeline) {
        // Keeping every path means that one pipeline serves all settings, with no variants by
        // features. If creation fails the member stays empty and the next pass tries again.
        QV_TRY_ASSIGN(made, create_render_pipeline(device_, group_layouts(), color_format_, 1, kEveryTerrainPath));
        reflection.pipeline = std::move(made);
    }
    return &reflection.pipeline;
}

}  // namespace qv::terrain::renderer
