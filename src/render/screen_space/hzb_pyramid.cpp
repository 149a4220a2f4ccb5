/*
 * Builds a full mip chain of depth with compute passes: one pass writes the source depth into
 * level 0, then a pass per further level reduces the level before it. Each reduction reads from a
 * second texture that holds a copy of the source level, so the pyramid itself is bound there only
 * as the destination. The size-dependent textures are made by create_targets and can be replaced
 * through install_targets, while shader, layouts and pipelines are made once and kept. build only
 * records into the given encoder; the levels change when the owner submits it.
 */
#include "render/screen_space/hzb_pyramid.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "foundation/core/result.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/screen_space/depth_pyramid_build_fault.hpp"
#include "shaders/library.hpp"

namespace qv::render::screen_space {

namespace {

constexpr std::string_view kBuildShaderPath = "src/shaders/screen_space/hzb_build.wgsl";
constexpr std::string_view kBuildShaderLabel = "p5.hzb.build.shader";
// Texels covered by a workgroup along each axis, used to turn a level's size into a dispatch
// count. It has to agree with the workgroup size in the shader: were the shader's smaller, part of
// a level would stay unwritten.
constexpr std::uint32_t kGroupSide = 8;

}  // namespace

std::uint32_t hzb_mip_count(std::uint32_t width, std::uint32_t height) noexcept {
    // A zero side gives one level, so the count is at least 1 and the subtraction in
    // create_targets cannot wrap.
    if (width == 0 || height == 0) return 1;
    // The bit width of the longer side counts the halvings down to 1, plus the full-size level.
    // For 1920 x 1080 it is 11: 1920, 960, 480, 240, 120, 60, 30, 15, 7, 3, 1.
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

HzbPyramid::HzbPyramid(gpu::resources::TrackedTexture texture, std::optional<gpu::resources::TrackedTexture> level_copies,
                       gpu::TextureView view,
                       gpu::resources::shader_registry::LabeledShaderModule shader, gpu::BindGroupLayout copy_layout,
                       gpu::BindGroupLayout down_layout, gpu::ComputePipeline copy_pipeline,
                       gpu::ComputePipeline down_pipeline, std::uint32_t mip_count, std::uint32_t width,
                       std::uint32_t height)
    : texture_(std::move(texture)),
      level_copies_(std::move(level_copies)),
      view_(std::move(view)),
      shader_(std::move(shader)),
      copy_layout_(std::move(copy_layout)),
      down_layout_(std::move(down_layout)),
      copy_pipeline_(std::move(copy_pipeline)),
      down_pipeline_(std::move(down_pipeline)),
      mip_count_(mip_count),
      width_(width),
      height_(height) {}

// Static and free of side effects on a live pyramid, so a resize can fail here while the old
// targets stay in use.
Result<PreparedHzbTargets> HzbPyramid::create_targets(const gpu::Device& device, std::uint32_t width,
                                                     std::uint32_t height) {
    const std::uint32_t mips = hzb_mip_count(width, height);
    gpu::TextureSpec spec = gpu::texture_2d(
        "p5.hzb.pyramid", width, height, WGPUTextureFormat_R32Float,
        WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding);
    spec.mip_levels = mips;
    auto texture = gpu::resources::tracked_create_texture(device, spec);
    if (!texture) return unexpected(std::move(texture).error());
    std::optional<gpu::resources::TrackedTexture> level_copies;
    // A single-level pyramid is never reduced and gets no copy texture. build relies on this
    // pairing: it dereferences level_copies_ only when there is more than one level.
    if (mips > 1) {
        gpu::TextureSpec copies = gpu::texture_2d("p5.hzb.level_copies", width, height, WGPUTextureFormat_R32Float,
                                                  WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
        // The last level is never reduced from.
        copies.mip_levels = mips - 1;
        auto made = gpu::resources::tracked_create_texture(device, copies);
        if (!made) return unexpected(std::move(made).error());
        level_copies.emplace(std::move(*made));
    }
    return PreparedHzbTargets{std::move(*texture), std::move(level_copies), mips, width, height};
}

void HzbPyramid::install_targets(PreparedHzbTargets targets) {
    // The texture must be replaced before the view is made from it. Layouts and pipelines depend
    // on formats and not on size, so they stay valid. Views handed out earlier still refer to the
    // old texture and have to be fetched again.
    texture_ = std::move(targets.texture);
    level_copies_ = std::move(targets.level_copies);
    view_ = texture_.create_view();
    mip_count_ = targets.mip_count;
    width_ = targets.width;
    height_ = targets.height;
}

// The caller names the entry point of the level 0 pass, which lets it choose how source depth is
// read; the reduction always uses cs_downsample from the same module. Any failing step returns its
// error, and what was made before it is released.
Result<HzbPyramid> HzbPyramid::new_with_copy_entry(const gpu::Device& device, std::uint32_t width,
                                                   std::uint32_t height, std::string_view copy_entry) {
    auto targets = create_targets(device, width, height);
    if (!targets) return unexpected(std::move(targets).error());

    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, kBuildShaderLabel,
                                                                shaders::required_text(kBuildShaderPath));
    if (!shader) return unexpected(std::move(shader).error());

    // The depth is read as an unfilterable float texture, which depth
    // formats allow: loads from depth-typed textures do not translate to
    // every backend (GL).
    auto copy_layout = gpu::create_bind_group_layout(
        device, "p5.hzb.bgl.copy",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::storage_texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureFormat_R32Float,
                                           WGPUTextureViewDimension_2D)});
    if (!copy_layout) return unexpected(std::move(copy_layout).error());
    // R32Float is only filterable with an optional feature; the reduction
    // loads texels and never filters, so the unfilterable kind fits every
    // device.
    auto down_layout = gpu::create_bind_group_layout(
        device, "p5.hzb.bgl.down",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::storage_texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureFormat_R32Float,
                                           WGPUTextureViewDimension_2D),
         gpu::buffer_layout_entry(2, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform, 4)});
    if (!down_layout) return unexpected(std::move(down_layout).error());

    auto copy_pipeline_layout = gpu::create_pipeline_layout(device, "p5.hzb.pl.copy", {&*copy_layout});
    if (!copy_pipeline_layout) return unexpected(std::move(copy_pipeline_layout).error());
    auto down_pipeline_layout = gpu::create_pipeline_layout(device, "p5.hzb.pl.down", {&*down_layout});
    if (!down_pipeline_layout) return unexpected(std::move(down_pipeline_layout).error());

    auto copy_pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, gpu::ComputePipelineSpec{"p5.hzb.pipe.copy", *copy_pipeline_layout,
                                         gpu::ShaderStage{shader->module, std::string(copy_entry), {}}});
    if (!copy_pipeline) return unexpected(std::move(copy_pipeline).error());
    auto down_pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, gpu::ComputePipelineSpec{"p5.hzb.pipe.down", *down_pipeline_layout,
                                         gpu::ShaderStage{shader->module, "cs_downsample", {}}});
    if (!down_pipeline) return unexpected(std::move(down_pipeline).error());

    // Taken before the texture is moved into the constructor call, where the order of evaluating
    // arguments is not fixed.
    gpu::TextureView view = targets->texture.create_view();
    const std::uint32_t mips = targets->mip_count;
    return HzbPyramid(std::move(targets->texture), std::move(targets->level_copies), std::move(view), std::move(*shader), std::move(*copy_layout),
                      std::move(*down_layout), std::move(*copy_pipeline), std::move(*down_pipeline), mips, width,
                      height);
}

Result<void> HzbPyramid::build(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                               const gpu::TextureView& depth_view, bool reversed) {
    // Comes before anything is recorded, so a refused build leaves the encoder as it was.
    if (depth_pyramid_builds_refused()) return unexpected(Error::render("depth pyramid build refused (injected)"));
    gpu::resources::shader_registry::record_shader_use(shader_);

    // Storage bindings accept a view of one mip level only, so the whole-texture view cannot serve
    // here.
    auto mip0 = texture_.create_view(gpu::view_2d("p5.hzb.mip0", 0, 0));
    if (!mip0) return unexpected(std::move(mip0).error());
    auto copy_group = gpu::create_bind_group(device, "p5.hzb.bg.copy", copy_layout_,
                                             {gpu::view_entry(0, depth_view), gpu::view_entry(1, *mip0)});
    if (!copy_group) return unexpected(std::move(copy_group).error());
    {
        // The block ends the pass when `pass` is destroyed. WebGPU allows no other commands on an
        // encoder while a pass is open, and the loop below starts with a texture copy.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "p5.hzb.pass.copy");
        pass.set_pipeline(copy_pipeline_);
        pass.set_bind_group(0, *copy_group);
        pass.dispatch(gpu::workgroups_for(width_, kGroupSide), gpu::workgroups_for(height_, kGroupSide), 1);
    }

    // A 32-bit number because a bool cannot be stored in a WGSL uniform buffer. The flag goes only
    // to the reduction; the copy pass has no binding for it.
    const std::uint32_t reversed_z = reversed ? 1u : 0u;
    auto params = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{"p5.hzb.params", gpu::bytes_of(reversed_z), WGPUBufferUsage_Uniform});
    if (!params) return unexpected(std::move(params).error());
    params_.reset();
    // Held as a member so the buffer outlives this function and stays until the next build
    // replaces it.
    params_.emplace(std::move(*params));

    std::uint32_t width = width_;
    std::uint32_t height = height_;
    // Each round reads `level` and writes `level + 1`, so the last level is never a source. An
    // error returned from inside the loop leaves the passes already recorded in the encoder.
    for (std::uint32_t level = 0; level + 1 < mip_count_; ++level) {
        gpu::TextureRegion from;
        from.texture = texture_.texture();
        from.mip_level = level;
        gpu::TextureRegion to;
        to.texture = level_copies_->texture();
        to.mip_level = level;
        // Recorded before the size is halved, because the copy extent is that of the source level.
        // At 1920 x 1080 the first round copies 1920 x 1080 and then reduces into 960 x 540.
        gpu::copy_texture_to_texture(encoder, from, to, gpu::Extent3D{width, height, 1});
        // Rounds down as WebGPU does for mip sizes, so 15 becomes 7, and stops at 1 for the
        // shorter side: 8 x 2 goes to 4 x 1, 2 x 1, 1 x 1.
        width = std::max(width / 2u, 1u);
        height = std::max(height / 2u, 1u);
        auto source = level_copies_->create_view(gpu::view_2d("p5.hzb.src.prev", 0, level));
        if (!source) return unexpected(std::move(source).error());
        auto destination = texture_.create_view(gpu::view_2d("p5.hzb.dst.curr", 0, level + 1));
        if (!destination) return unexpected(std::move(destination).error());
        auto group = gpu::create_bind_group(
            device, "p5.hzb.bg.down", down_layout_,
            {gpu::view_entry(0, *source), gpu::view_entry(1, *destination), gpu::buffer_entry(2, params_->buffer())});
        if (!group) return unexpected(std::move(group).error());
        // Destroyed at the end of the round, which closes the pass before the next round's copy
        // reads the level it wrote.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "p5.hzb.pass.down");
        pass.set_pipeline(down_pipeline_);
        pass.set_bind_group(0, *group);
        pass.dispatch(gpu::workgroups_for(width, kGroupSide), gpu::workgroups_for(height, kGroupSide), 1);
    }
    return {};
}

// Makes a new view over the current texture on each call, so a caller that asks again after a
// resize gets the new targets.
gpu::TextureView HzbPyramid::texture_view() const { return texture_.create_view(); }

}  // namespace qv::render::screen_space
