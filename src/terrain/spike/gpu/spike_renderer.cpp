#include "terrain/spike/gpu/spike_renderer.hpp"

#include <array>
#include <limits>

#include "repro/certificate/capture.hpp"
#include "repro/certificate/codec_evidence.hpp"
#include "render/colormap/builtin.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/resources/offscreen_limits.hpp"
#include "terrain/spike/gpu/spike_device.hpp"
#include "terrain/spike/grid_mesh.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::terrain::spike {

namespace {

constexpr WGPUBufferUsage kUniformUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

// Tile lookup scale 1, offset 0: the whole height texture covers the grid.
constexpr std::array<float, 4> kInitialTileRemap{1.0f, 1.0f, 0.0f, 0.0f};
constexpr std::array<std::uint32_t, 4> kInitialTileSlot{0, 0, 0, 0};

Result<gpu::resources::TrackedBuffer> uniform_buffer(const gpu::Device& device, const char* label,
                                                std::span<const std::uint8_t> contents) {
    return gpu::resources::tracked_create_buffer_init(device, {label, contents, kUniformUsage});
}

struct HeightBinding {
    gpu::TextureView view;
    gpu::Sampler sampler;
};

// A 1 x 1 height of 0 until real heights are bound. The tracked texture is
// let go once its view exists: the view keeps it alive for the GPU.
Result<HeightBinding> dummy_height(const gpu::Device& device, const gpu::Queue& queue, bool filterable) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("dummy-height-r32f", 1, 1, WGPUTextureFormat_R32Float,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
    if (!texture) return unexpected(texture.error());
    const float zero = 0.0f;
    gpu::write_texture(queue, {texture->texture()}, gpu::bytes_of(zero), {0, 4, 1}, {1, 1, 1});
    HeightBinding binding;
    binding.view = texture->create_view();
    auto sampler = gpu::create_sampler(
        device, gpu::clamped_sampler("dummy-height-sampler",
                                     filterable ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest));
    if (!sampler) return unexpected(sampler.error());
    binding.sampler = *sampler;
    return binding;
}

}  // namespace

std::uint32_t readback_pitch(std::uint32_t width) noexcept {
    return static_cast<std::uint32_t>(gpu::padded_bytes_per_row(width, 4));
}

SpikeRenderer::SpikeRenderer(gpu::DeviceContext context, SpikePipeline pipeline, render::colormap::ColormapLUT lut,
                             gpu::resources::TrackedBuffer vertices, gpu::resources::TrackedBuffer indices,
                             gpu::resources::TrackedBuffer ubo, gpu::resources::TrackedBuffer tile_ubo,
                             gpu::resources::TrackedBuffer tile_slot_ubo, gpu::resources::TrackedBuffer mosaic_params_ubo,
                             gpu::resources::TrackedTexture color, gpu::resources::TrackedTexture normal)
    : context_(std::move(context)),
      pipeline_(std::move(pipeline)),
      lut_(std::move(lut)),
      vertex_buffer_(std::move(vertices)),
      index_buffer_(std::move(indices)),
      ubo_(std::move(ubo)),
      tile_ubo_(std::move(tile_ubo)),
      tile_slot_ubo_(std::move(tile_slot_ubo)),
      mosaic_params_ubo_(std::move(mosaic_params_ubo)),
      color_texture_(std::move(color)),
      normal_texture_(std::move(normal)) {}

Result<std::unique_ptr<SpikeRenderer>> SpikeRenderer::create(std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t grid, std::string_view colormap_name) {
    auto kind = render::colormap::map_name_to_type(colormap_name);
    if (!kind) return unexpected(kind.error());
    if (width == 0 || height == 0) {
        return unexpected(Error::invalid_argument("width and height must be at least 1"));
    }
    // The readback of the colour target must fit 32-bit sizes.
    if (static_cast<std::uint64_t>(readback_pitch(width)) * height > std::numeric_limits<std::uint32_t>::max()) {
        return unexpected(Error::invalid_argument("render target too large for its readback"));
    }
    const std::uint32_t n = effective_grid(grid);
    // Six indices per quad of the (n + 2)^2 vertex grid must fit 32 bits.
    if (static_cast<std::uint64_t>(n + 2ull) * (n + 2ull) > std::numeric_limits<std::uint32_t>::max() / 6) {
        return unexpected(Error::invalid_argument("grid too large: at most 26752"));
    }

    // What the adapter's limits and the budget refuse is refused before the
    // device is opened, its targets made or the mesh built on the host.
    auto adapter = find_spike_adapter();
    if (!adapter) return unexpected(adapter.error());
    QV_TRY(gpu::resources::check_target_sides(width, height, adapter->limits));
    QV_TRY(gpu::resources::check_readback_budget("terrain-readback", width, height));
    QV_TRY(gpu::resources::check_mesh_buffers(n, grid_vertex_bytes(n), grid_index_bytes(n), adapter->limits));

    auto context = open_spike_device(*adapter);
    if (!context) return unexpected(context.error());
    const gpu::Device& device = context->device();
    const gpu::Queue& queue = context->queue();

    auto color = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("terrain-color", width, height, kColorFormat,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    if (!color) return unexpected(color.error());
    auto normal = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("terrain-normal", width, height, kNormalFormat,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding));
    if (!normal) return unexpected(normal.error());

    const bool filterable = context->has_feature(WGPUFeatureName_Float32Filterable);
    auto pipeline = SpikePipeline::create(device, filterable);
    if (!pipeline) return unexpected(pipeline.error());

    const GridMesh mesh = build_grid_mesh(n);
    auto vertices = gpu::resources::tracked_create_buffer_init(
        device, {"terrain-xyuv-vbuf", gpu::bytes_of(std::span<const float>(mesh.vertices)), WGPUBufferUsage_Vertex});
    if (!vertices) return unexpected(vertices.error());
    auto indices = gpu::resources::tracked_create_buffer_init(
        device,
        {"terrain-xyuv-ibuf", gpu::bytes_of(std::span<const std::uint32_t>(mesh.indices)), WGPUBufferUsage_Index});
    if (!indices) return unexpected(indices.error());

    const SpikeSettings settings = SpikeSettings::initial(width, height);
    const GlobalsImage image = settings.image();
    auto ubo = uniform_buffer(device, "terrain-ubo", gpu::bytes_of(image));
    if (!ubo) return unexpected(ubo.error());
    auto tile_ubo = uniform_buffer(device, "terrain-tile-ubo", gpu::bytes_of(kInitialTileRemap));
    if (!tile_ubo) return unexpected(tile_ubo.error());
    auto tile_slot_ubo = uniform_buffer(device, "terrain-tile-slot-ubo", gpu::bytes_of(kInitialTileSlot));
    if (!tile_slot_ubo) return unexpected(tile_slot_ubo.error());
    const MosaicParams mosaic{};
    auto mosaic_ubo = uniform_buffer(device, "terrain-mosaic-params-ubo", gpu::bytes_of(mosaic));
    if (!mosaic_ubo) return unexpected(mosaic_ubo.error());

    auto lut = render::colormap::ColormapLUT::new_named(device, queue, *kind);
    if (!lut) return unexpected(Error::render(lut.error().message()));

    auto height_binding = dummy_height(device, queue, filterable);
    if (!height_binding) return unexpected(height_binding.error());

    std::unique_ptr<SpikeRenderer> r(new SpikeRenderer(
        std::move(*context), std::move(*pipeline), std::move(*lut), std::move(*vertices), std::move(*indices),
        std::move(*ubo), std::move(*tile_ubo), std::move(*tile_slot_ubo), std::move(*mosaic_ubo),
        std::move(*color), std::move(*normal)));
    const gpu::Device& dev = r->context_.device();
    r->color_view_ = r->color_texture_.create_view();
    r->normal_view_ = r->normal_texture_.create_view();
    r->height_view_ = height_binding->view;
    r->height_sampler_ = height_binding->sampler;

    // Without a page table the storage binding still needs a buffer.
    auto placeholder = gpu::create_buffer(dev, gpu::storage_buffer("terrain-page-table-placeholder", 32));
    if (!placeholder) return unexpected(placeholder.error());
    r->page_table_placeholder_ = *placeholder;
    QV_TRY(r->create_overlay_placeholders());
    auto groups = r->make_bind_groups(r->pipeline_, r->height_view_, r->height_sampler_, r->page_table_placeholder_,
                                      r->current_overlay());
    if (!groups) return unexpected(groups.error());
    r->use_bind_groups(std::move(*groups));

    r->settings_ = settings;
    r->uniforms_ = image;
    r->width_ = width;
    r->height_ = height;
    r->grid_ = n;
    r->vertex_count_ = mesh.vertex_count();
    r->index_count_ = static_cast<std::uint32_t>(mesh.indices.size());
    r->height_filterable_ = filterable;
    return r;
}

Result<void> SpikeRenderer::create_overlay_placeholders() {
    const gpu::Device& dev = context_.device();
    // Zero: the overlay is off until a colour mosaic is enabled.
    auto params = gpu::create_buffer(dev, gpu::uniform_buffer("terrain-overlay-params", sizeof(OverlayParams)));
    if (!params) return unexpected(params.error());
    overlay_params_ = *params;
    auto texture = gpu::create_texture(
        dev, gpu::texture_2d("terrain-overlay-placeholder", 1, 1, WGPUTextureFormat_RGBA8Unorm,
                             WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    if (!texture) return unexpected(texture.error());
    auto view = gpu::create_view(*texture, {});
    if (!view) return unexpected(view.error());
    overlay_placeholder_view_ = *view;
    auto sampler = gpu::create_sampler(dev, gpu::clamped_sampler("terrain-overlay-placeholder-sampler",
                                                                 WGPUFilterMode_Nearest));
    if (!sampler) return unexpected(sampler.error());
    overlay_placeholder_sampler_ = *sampler;
    return {};
}

SpikeRenderer::OverlayBinding SpikeRenderer::current_overlay() const {
    if (color_mosaic_ && overlay_pages_) {
        return {&color_mosaic_->view(), &color_mosaic_->sampler(), &overlay_pages_->buffer().buffer()};
    }
    return {&overlay_placeholder_view_, &overlay_placeholder_sampler_, &page_table_placeholder_};
}

Result<SpikeRenderer::BindGroups> SpikeRenderer::make_bind_groups(const SpikePipeline& pipeline,
                                                                  const gpu::TextureView& height_view,
                                                                  const gpu::Sampler& height_sampler,
                                                                  const gpu::Buffer& page_table,
                                                                  const OverlayBinding& overlay) const {
    const gpu::Device& dev = context_.device();
    auto globals = gpu::create_bind_group(dev, "terrain-spike-bg-globals", pipeline.globals_layout,
                                          {gpu::buffer_entry(0, ubo_.buffer())});
    if (!globals) return unexpected(globals.error());
    auto height = gpu::create_bind_group(dev, "terrain-spike-bg-height", pipeline.height_layout,
                                         {gpu::view_entry(0, height_view), gpu::sampler_entry(1, height_sampler)});
    if (!height) return unexpected(height.error());
    auto lut = gpu::create_bind_group(dev, "terrain-spike-bg-lut", pipeline.lut_layout,
                                      {gpu::view_entry(0, lut_.view), gpu::sampler_entry(1, lut_.sampler),
                                       gpu::view_entry(2, *overlay.view), gpu::sampler_entry(3, *overlay.sampler),
                                       gpu::buffer_entry(4, *overlay.pages), gpu::buffer_entry(5, overlay_params_)});
    if (!lut) return unexpected(lut.error());
    auto tile = gpu::create_bind_group(
        dev, "terrain-spike-bg-tile", pipeline.tile_layout,
        {gpu::buffer_entry(0, tile_ubo_.buffer()), gpu::buffer_entry(1, page_table),
         gpu::buffer_entry(2, tile_slot_ubo_.buffer()), gpu::buffer_entry(3, mosaic_params_ubo_.buffer())});
    if (!tile) return unexpected(tile.error());
    return BindGroups{*globals, *height, *lut, *tile};
}

void SpikeRenderer::use_bind_groups(BindGroups groups) {
    bg_globals_ = std::move(groups.globals);
    bg_height_ = std::move(groups.height);
    bg_lut_ = std::move(groups.lut);
    bg_tile_ = std::move(groups.tile);
}

void SpikeRenderer::write_mosaic_params(std::uint32_t tiles_x, std::uint32_t tiles_y) {
    const MosaicParams params{tiles_x == 0 ? 1.0f : 1.0f / static_cast<float>(tiles_x),
                              tiles_y == 0 ? 1.0f : 1.0f / static_cast<float>(tiles_y), tiles_x, tiles_y};
    gpu::write_value(context_.queue(), mosaic_params_ubo_.buffer(), params);
}

void SpikeRenderer::upload_globals() {
    uniforms_ = settings_.image();
    gpu::write_value(context_.queue(), ubo_.buffer(), uniforms_);
}

void SpikeRenderer::record_codec_evidence() const {
    if (!height_mosaic_) return;
    // Bounds that are not finite and positive are refused by the recorder.
    for (const auto& [tile, usage] : height_mosaic_->state().codec_usage()) {
        repro::certificate::record_qvxz_pages(usage.pages, usage.base_quality, usage.eps);
    }
}

Result<std::vector<std::uint8_t>> SpikeRenderer::render_rgba() {
    const gpu::Device& device = context_.device();
    const gpu::Queue& queue = context_.queue();
    record_codec_evidence();

    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "terrain-encoder");
    auto timer = repro::timing::OneShotTiming::for_device(device, queue);
    auto timed = timer.begin(encoder, kMainPassLabel);
    gpu::resources::shader_registry::record_shader_use(pipeline_.shader_label);
    {
        gpu::RenderPassSpec pass_spec;
        pass_spec.label = "terrain-rp";
        gpu::ColorAttachment color;
        color.view = color_view_;
        color.clear = {kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]};
        gpu::ColorAttachment normal;
        normal.view = normal_view_;
        normal.clear = {0.0, 0.0, 0.0, 0.0};
        pass_spec.colors = {color, normal};
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, pass_spec);
        pass.set_pipeline(pipeline_.pipeline);
        // Every group of the pipeline's layout is bound: a draw with a
        // missing group is invalid.
        pass.set_bind_group(0, bg_globals_);
        pass.set_bind_group(1, bg_height_);
        pass.set_bind_group(2, bg_lut_);
        pass.set_bind_group(3, bg_tile_);
        pass.set_vertex_buffer(0, vertex_buffer_.buffer());
        pass.set_index_buffer(index_buffer_.buffer(), WGPUIndexFormat_Uint32);
        pass.draw_indexed(index_count_);
        pass.end();
    }
    timer.end(encoder, std::move(timed), 1);
    QV_TRY(timer.submit(queue, std::move(encoder)));

    const std::uint32_t pitch = readback_pitch(width_);
    auto readback = gpu::resources::tracked_create_buffer(
        device, gpu::readback_buffer("terrain-readback", static_cast<std::uint64_t>(pitch) * height_));
    if (!readback) {
        return unexpected(Error::budget("Memory budget exceeded during terrain readback: " +
                                        readback.error().message()));
    }
    gpu::CommandEncoder copy = gpu::create_command_encoder(device, "copy-encoder");
    gpu::copy_texture_to_buffer(copy, {color_texture_.texture()}, {readback->buffer(), {0, pitch, height_}},
                                {width_, height_, 1});
    auto commands = gpu::finish_commands(device, copy);
    if (!commands) return unexpected(commands.error());
    gpu::submit(queue, {&*commands});
    // map_read answers with the mapping's status: a failed mapping is an
    // error, never a read of an unmapped range.
    auto padded = gpu::map_read(device, readback->buffer(), 0, static_cast<std::uint64_t>(pitch) * height_);
    if (!padded) return unexpected(padded.error());
    auto tight = gpu::tight_rows_from_padded(*padded, width_, height_, 4);
    if (!tight) return unexpected(tight.error());

    if (!std::move(timer).record_into_certificate()) repro::certificate::record_pass(kMainPassLabel, 0.0, 1);
    return tight;
}

}  // namespace qv::terrain::spike
