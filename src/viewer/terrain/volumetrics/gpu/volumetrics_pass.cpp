/*
 * Draws the density volumes over a colour picture with a fullscreen triangle, keeping the atlas
 * from call to call. create builds what does not change between frames. apply then ensures the
 * fallback texture, plans the atlas, rebuilds it if its key changed, writes the uniforms, records
 * the pass and publishes the report, in that order. Successive calls share the uniform buffer and
 * the atlas. A failing step returns its error before any drawing is recorded.
 */
#include "viewer/terrain/volumetrics/gpu/volumetrics_pass.hpp"

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::terrain::volumetrics {

namespace {

constexpr std::string_view kShaderPath = "src/shaders/viewer/viewer_volumetrics.wgsl";

// Linear within a level, nearest between levels, clamped.
gpu::SamplerSpec linear_sampler(std::string label) {
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::move(label), WGPUFilterMode_Linear);
    spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    return spec;
}

}  // namespace

Result<VolumetricsPass> VolumetricsPass::create(gpu::Device device, gpu::Queue queue, WGPUTextureFormat color_format) {
    VolumetricsPass pass(std::move(device), std::move(queue));
    // The device parameter has been moved into the pass, so from here on it must be read from
    // there.
    const gpu::Device& d = pass.device_;
    auto shader =
        gpu::resources::shader_registry::create_library_module(d, "viewer_volumetrics.wgsl", {gpu::kFullscreenTrianglePath, kShaderPath});
    if (!shader) return unexpected(std::move(shader).error());
    const auto fragment = WGPUShaderStage_Fragment;
    // The binding numbers and types must agree with the shader and with the group apply builds.
    // The heightmap is declared unfilterable, which lets a 32-bit float texture bind without an
    // extra device feature, and the depth texture goes with a non-filtering sampler.
    auto layout = gpu::create_bind_group_layout(
        d, "volumetrics.bind_group_layout",
        {gpu::buffer_layout_entry(0, fragment, WGPUBufferBindingType_Uniform, sizeof(VolumetricsUniforms)),
         gpu::texture_layout_entry(1, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, fragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(3, fragment, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(4, fragment, WGPUSamplerBindingType_NonFiltering),
         gpu::texture_layout_entry(5, fragment, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(6, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_3D),
         gpu::sampler_layout_entry(7, fragment, WGPUSamplerBindingType_Filtering)});
    if (!layout) return unexpected(std::move(layout).error());
    pass.bind_group_layout_ = std::move(*layout);
    auto pipeline_layout = gpu::create_pipeline_layout(d, "volumetrics.pipeline_layout", {&pass.bind_group_layout_});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());

    gpu::RenderPipelineSpec spec;
    spec.label = "volumetrics.pipeline";
    spec.layout = std::move(*pipeline_layout);
    spec.vertex = {shader->module, std::string(gpu::kFullscreenVertexEntry), {}};
    spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
    // There is no blend state, so the shader's result replaces the target and the picture beneath
    // arrives through binding 1. The output must therefore be a different texture from the colour
    // input: WebGPU does not let one pass sample the texture it draws to.
    spec.targets = {gpu::ColorTarget{color_format, std::nullopt, WGPUColorWriteMask_All}};
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(d, spec);
    if (!pipeline) return unexpected(std::move(pipeline).error());
    pass.pipeline_ = std::move(*pipeline);

    // CopyDst is what allows the queue write in apply.
    auto uniforms = gpu::resources::tracked_create_buffer(
        d, {"volumetrics.uniforms", sizeof(VolumetricsUniforms),
            static_cast<WGPUBufferUsage>(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst)});
    if (!uniforms) return unexpected(std::move(uniforms).error());
    pass.uniform_buffer_.emplace(std::move(*uniforms));

    auto color_sampler = gpu::create_sampler(d, linear_sampler("volumetrics.color_sampler"));
    if (!color_sampler) return unexpected(std::move(color_sampler).error());
    pass.color_sampler_ = std::move(*color_sampler);
    // Must stay nearest, because binding 4 is declared non-filtering and a linear sampler would be
    // rejected.
    auto depth_sampler = gpu::create_sampler(d, gpu::clamped_sampler("volumetrics.depth_sampler", WGPUFilterMode_Nearest));
    if (!depth_sampler) return unexpected(std::move(depth_sampler).error());
    pass.depth_sampler_ = std::move(*depth_sampler);
    // Used only with the fallback volume; an atlas carries its own sampler.
    auto volume_sampler = gpu::create_sampler(d, linear_sampler("volumetrics.density_volume_sampler"));
    if (!volume_sampler) return unexpected(std::move(volume_sampler).error());
    pass.density_volume_sampler_ = std::move(*volume_sampler);
    return pass;
}

Result<void> VolumetricsPass::ensure_fallback_volume() {
    // Made on the first call and kept. The bind group needs a 3D texture at binding 6 even when
    // there are no volumes.
    if (fallback_volume_) return {};
    // Never written: a texture the device zero-fills reads as no density.
    auto texture = gpu::resources::tracked_create_texture(
        device_, gpu::texture_3d("terrain_viewer.density_volume_fallback", 1, 1, 1, WGPUTextureFormat_R16Float,
                                 WGPUTextureUsage_TextureBinding));
    if (!texture) return unexpected(std::move(texture).error());
    // The view is taken before the texture is moved away into the member.
    fallback_volume_view_ = texture->create_view();
    fallback_volume_.emplace(std::move(*texture));
    return {};
}

// Builds a complete new atlas without touching the current one, so a failure at any step leaves
// atlas_ as it was.
Result<DensityVolumeAtlasGpu> VolumetricsPass::build_atlas(const DensityAtlasLayout& layout,
                                                           const DensityTerrain& terrain, std::uint64_t key) const {
    const std::uint32_t w = layout.width(), h = layout.height(), depth = layout.depth();
    auto texture = gpu::resources::tracked_create_texture(
        device_, gpu::texture_3d("terrain_viewer.density_volume_atlas", w, h, depth, WGPUTextureFormat_R16Float,
                                 static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding |
                                                               WGPUTextureUsage_CopyDst)));
    if (!texture) return unexpected(std::move(texture).error());
    // Generates each voxel grid on the CPU, the costly step that the key comparison in apply
    // avoids repeating.
    const std::vector<std::uint8_t> bytes = density_atlas_upload_bytes(build_density_atlas_texels(layout, terrain));
    // The layout gives the offset, bytes per row and rows per slice; a texel takes 2 bytes, so a
    // width of 64 makes rows of 128 bytes. Queue writes need no 256-byte row alignment, unlike
    // copies from a buffer, so the rows are packed tightly.
    gpu::write_texture(queue_, {texture->texture()}, bytes, {0, 2 * w, h}, {w, h, depth});
    auto view = gpu::create_view(texture->texture(), {"terrain_viewer.density_volume_atlas.view"});
    if (!view) return unexpected(std::move(view).error());
    auto sampler = gpu::create_sampler(device_, linear_sampler("terrain_viewer.density_volume_atlas.sampler"));
    if (!sampler) return unexpected(std::move(sampler).error());
    return DensityVolumeAtlasGpu{std::move(*texture), std::move(*view), std::move(*sampler), key};
}

Result<void> VolumetricsPass::apply(const gpu::CommandEncoder& encoder, const VolumetricsViews& views,
                                    const DensityTerrain& terrain, std::uint64_t terrain_generation,
                                    const VolumetricsView& view, const commands::ViewerVolumetricsConfig& settings) {
    if (auto fallback = ensure_fallback_volume(); !fallback) return fallback;
    DensityAtlasLayout layout = plan_density_atlas(settings.density_volumes, settings.steps, settings.half_res);
    if (layout.volumes.empty()) {
        // Releases the atlas once no volumes are left; the report then keeps allocation id 0.
        atlas_.reset();
    } else {
        // The fourth terrain parameter is passed as the height range, so it must hold max_h -
        // min_h in raw height units.
        const std::uint64_t key =
            density_atlas_key(terrain_generation, terrain, view.terrain_params[3], layout.volumes);
        if (!atlas_ || atlas_->key != key) {
            auto built = build_atlas(layout, terrain, key);
            if (!built) return unexpected(std::move(built).error());
            // Replaced only after the build succeeded; the new key stored with it lets the next
            // call with the same inputs skip the build.
            atlas_.emplace(std::move(*built));
        }
        // Set even when the atlas is reused, because the report is planned afresh on each call
        // with id 0.
        layout.report.atlas_allocation_id = atlas_->texture.booking().id();
    }

    // Computed on each call, also for a reused atlas, because the render origin may have moved
    // while the texels stayed valid.
    const std::vector<DensityVolumeGpuParams> params =
        density_volume_gpu_params(layout, terrain.width, terrain.height, view.render_origin_span);
    // A queue write takes effect before command buffers submitted later, not at this point in the
    // encoder. Two calls recorded into one submission would both draw with the last uniforms
    // written.
    gpu::write_value(queue_, uniform_buffer_->buffer(), pack_volumetrics_uniforms(view, settings, params));

    // The view and the sampler are chosen by the same test, so they come from the same source.
    const gpu::TextureView& volume = atlas_ ? atlas_->view : fallback_volume_view_;
    const gpu::Sampler& volume_sampler = atlas_ ? atlas_->sampler : density_volume_sampler_;
    // Built anew on each call, since the caller's views and the chosen volume can differ from
    // frame to frame.
    auto group = gpu::create_bind_group(
        device_, "volumetrics.bind_group", bind_group_layout_,
        {gpu::buffer_entry(0, uniform_buffer_->buffer()), gpu::view_entry(1, views.color),
         gpu::sampler_entry(2, color_sampler_), gpu::view_entry(3, views.depth), gpu::sampler_entry(4, depth_sampler_),
         gpu::view_entry(5, views.heightmap), gpu::view_entry(6, volume), gpu::sampler_entry(7, volume_sampler)});
    if (!group) return unexpected(std::move(group).error());

    gpu::RenderPassSpec spec;
    spec.label = "volumetrics.pass";
    spec.colors = {gpu::ColorAttachment{views.output, {}, WGPULoadOp_Clear, WGPUStoreOp_Store, {0.0, 0.0, 0.0, 1.0}, {}}};
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, *group);
    // No vertex buffer is bound: the three corners come from the vertex shader. The triangle
    // covers the whole target, so the clear colour does not show.
    pass.draw(3);
    pass.end();

    // The report is moved out last, after the parameters have read its offsets. A call that fails
    // earlier leaves the previous report published.
    report_ = std::move(layout.report);
    ipc_state::update_terrain_volumetrics_report(report_);
    return {};
}

}  // namespace qv::viewer::terrain::volumetrics
