/*
 * Draws clouds as a full-screen quad whose fragment shader samples a noise volume, a shape texture
 * and two small cube maps. Creation builds the fixed objects (buffers, layouts, samplers,
 * pipeline) once, then runs the same frame preparation that later calls use to make or replace
 * textures. Replacing a texture drops the bind group that refers to it, and frame preparation
 * builds that group again. Drawing only records commands from the state it finds, so preparation
 * and the uniform upload have to come before it.
 */
#include "render/clouds/gpu/cloud_renderer.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/clouds/texture_data.hpp"
#include "gpu/context/deterministic_filters.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"

namespace qv::render::clouds {

namespace {

constexpr std::string_view kCloudShaderPath = "src/shaders/clouds.wgsl";
// Eight floats of 4 bytes: 3 for position, 2 for uv and 3 for the normal. The attribute offsets 0,
// 12 and 20 in the pipeline follow from this layout, so the three must change together with
// kQuadVertices.
constexpr std::uint32_t kCloudVertexStride = 32;

// The full-screen quad: position xyz, uv, normal xyz.
constexpr std::array<float, 32> kQuadVertices{
    -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,  //
    1.0f,  -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f,  //
    1.0f,  1.0f,  0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f,  //
    -1.0f, 1.0f,  0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f,
};
// Two counter-clockwise triangles that share the diagonal between vertices 0 and 2. They are
// 16-bit, which must agree with the index format given in draw.
constexpr std::array<std::uint16_t, 6> kQuadIndices{0, 1, 2, 2, 3, 0};

// Repeating on the surface axes, linear filtering through the deterministic
// switch.
Result<gpu::Sampler> create_cloud_sampler(const gpu::Device& device, std::string_view label,
                                          WGPUAddressMode w_mode) {
    gpu::SamplerSpec spec = gpu::sampler_with(std::string(label), WGPUFilterMode_Linear, WGPUAddressMode_Repeat);
    spec.address_w = w_mode;
    // The switch is applied last, so it sees the complete spec, including the w mode set just
    // above.
    return gpu::create_sampler(device, gpu::context::deterministic_sampler(spec));
}

// A sampled texture of one mip, filled by uploads. A size the device refuses
// is a Device error here rather than an invalid texture that fails at draw
// time.
Result<gpu::resources::TrackedTexture> create_cloud_texture(const gpu::Device& device, std::string_view label,
                                                       gpu::Extent3D size, WGPUTextureDimension dimension,
                                                       WGPUTextureFormat format, std::uint32_t mip_levels = 1) {
    auto texture = gpu::resources::tracked_create_texture(
        device, {.label = std::string(label),
                 .size = size,
                 .dimension = dimension,
                 .format = format,
                 .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst,
                 .mip_levels = mip_levels});
    // Keeps the message but reports the failure as a Device error, whatever kind the creation call
    // gave it.
    if (!texture) return unexpected(Error::device(texture.error().message()));
    return texture;
}

// Uploads rows of 256 bytes, `rows_per_image` rows per slice or layer.
void upload_rows(const gpu::Queue& queue, const gpu::resources::TrackedTexture& texture,
                 std::span<const std::uint8_t> bytes, std::uint32_t rows_per_image) {
    // The extent is that of the whole texture, so the bytes must cover every slice or layer. Each
    // one starts 256 * rows_per_image bytes after the one before: with one row per image, face 5
    // of a cube starts at byte 1280.
    gpu::write_texture(queue, {.texture = texture.texture()}, bytes,
                       {.bytes_per_row = kUploadRowBytes, .rows_per_image = rows_per_image}, texture.size());
}

// Uploads each level of a cube-shaped 3D texture's mip chain, level 0 first.
void upload_volume_levels(const gpu::Queue& queue, const gpu::resources::TrackedTexture& texture,
                          const std::vector<std::vector<std::uint8_t>>& levels) {
    std::uint32_t side = texture.size().width;
    // The side is halved once per level and held at 1, since a copy of extent 0 would write
    // nothing: a volume of side 4 goes 4, 2, 1. The texture must have been created with at least
    // as many levels as the list holds.
    for (std::uint32_t level = 0; level < levels.size(); ++level, side = std::max(side / 2, 1u)) {
        // Rows stay 256 bytes long at every level while the row count shrinks with the side. At
        // side 32 a slice therefore takes 256 * 32 = 8192 bytes, most of them padding for a
        // one-byte texel.
        gpu::write_texture(queue, {.texture = texture.texture(), .mip_level = level}, levels[level],
                           {.bytes_per_row = kUploadRowBytes, .rows_per_image = side}, {side, side, side});
    }
}

Result<gpu::TextureView> create_cloud_view(const gpu::resources::TrackedTexture& texture, std::string_view label,
                                           WGPUTextureViewDimension dimension, std::uint32_t layers,
                                           std::uint32_t mip_levels = 1) {
    // The view takes its format from the texture, so the two cannot disagree. A cube view needs
    // layers to be 6, while a 2D or 3D view takes 1.
    return texture.create_view({.label = std::string(label),
                                .format = texture.format(),
                                .dimension = dimension,
                                .mip_count = mip_levels,
                                .layer_count = layers});
}

Result<gpu::resources::TrackedBuffer> create_init_buffer(const gpu::Device& device, std::string_view label,
                                                    std::span<const std::uint8_t> contents, WGPUBufferUsage usage) {
    // CopyDst is added to whatever usage the caller names, so the contents can also be replaced
    // later through the queue.
    return gpu::resources::tracked_create_buffer_init(
        device, {.label = std::string(label), .contents = contents, .usage = usage | WGPUBufferUsage_CopyDst});
}

// The pipeline is tied to kTargetFormat, so it can only be used in a pass whose colour attachment
// has that format. Culling is off, so the quad is drawn whichever way its triangles wind.
Result<gpu::RenderPipeline> create_cloud_pipeline(const gpu::Device& device, const gpu::ShaderModule& shader,
                                                  const gpu::PipelineLayout& layout) {
    // The shader writes premultiplied colour, so the source colour is taken
    // as it is: weighting it by alpha again would darken every cloud by its
    // own opacity.
    return gpu::resources::shader_registry::create_render_pipeline_scoped(
        device, {.label = "cloud_render_pipeline",
                 .layout = layout,
                 .vertex = {shader, "vs_main"},
                 .vertex_buffers = {{.stride = kCloudVertexStride,
                                     .step = WGPUVertexStepMode_Vertex,
                                     .attributes = {{WGPUVertexFormat_Float32x3, 0, 0},
                                                    {WGPUVertexFormat_Float32x2, 12, 1},
                                                    {WGPUVertexFormat_Float32x3, 20, 2}}}},
                 .fragment = gpu::ShaderStage{shader, "fs_main"},
                 .targets = {{.format = CloudRenderer::kTargetFormat,
                              .blend = gpu::premultiplied_alpha_blending(),
                              .write_mask = WGPUColorWriteMask_All}},
                 .topology = WGPUPrimitiveTopology_TriangleList,
                 .front_face = WGPUFrontFace_CCW,
                 .cull = WGPUCullMode_None});
}

}  // namespace

// Any failure returns before the renderer does, so a caller receives either an error or a renderer
// whose textures, bind groups and uniforms are ready for a first draw.
Result<CloudRenderer> CloudRenderer::create(const gpu::Device& device, const gpu::Queue& queue,
                                            CloudQuality quality) {
    auto uniform_buffer =
        gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("cloud_uniform_buffer", sizeof(CloudUniforms)));
    QV_TRY(uniform_buffer);
    auto vertex_buffer = create_init_buffer(device, "cloud_vertex_buffer", gpu::bytes_of(kQuadVertices),
                                            WGPUBufferUsage_Vertex);
    QV_TRY(vertex_buffer);
    auto index_buffer =
        create_init_buffer(device, "cloud_index_buffer", gpu::bytes_of(kQuadIndices), WGPUBufferUsage_Index);
    QV_TRY(index_buffer);
    // The constructor takes the three buffers, so they have to exist first; the remaining members
    // are filled in step by step below.
    CloudRenderer renderer(std::move(*uniform_buffer), std::move(*vertex_buffer), std::move(*index_buffer));
    renderer.index_count_ = static_cast<std::uint32_t>(kQuadIndices.size());

    constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
    // The uniforms are visible to both shader stages, the textures and samplers of the other two
    // groups to the fragment stage alone. Giving the size of CloudUniforms as the minimum binding
    // size ties the layout to that struct.
    auto uniform_layout = gpu::create_bind_group_layout(
        device, "cloud_bind_group_layout_uniforms",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | kFragment, WGPUBufferBindingType_Uniform,
                                  sizeof(CloudUniforms))});
    QV_TRY(uniform_layout);
    // The binding numbers 0 to 3 are repeated in prepare_frame when the group is created, and the
    // shader must declare the same ones. Each texture is followed by the sampler it is read with.
    auto texture_layout = gpu::create_bind_group_layout(
        device, "cloud_bind_group_layout_textures",
        {gpu::texture_layout_entry(0, kFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_3D),
         gpu::sampler_layout_entry(1, kFragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(2, kFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(3, kFragment, WGPUSamplerBindingType_Filtering)});
    QV_TRY(texture_layout);
    auto ibl_layout = gpu::create_bind_group_layout(
        device, "cloud_bind_group_layout_ibl",
        {gpu::texture_layout_entry(0, kFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
         gpu::sampler_layout_entry(1, kFragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(2, kFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
         gpu::sampler_layout_entry(3, kFragment, WGPUSamplerBindingType_Filtering)});
    QV_TRY(ibl_layout);
    renderer.uniform_layout_ = std::move(*uniform_layout);
    renderer.texture_layout_ = std::move(*texture_layout);
    renderer.ibl_layout_ = std::move(*ibl_layout);

    // Only the density sampler repeats along w, because it reads the 3D noise volume, which then
    // tiles on all three axes. The shape sampler reads a 2D texture and the IBL sampler reads
    // cubes, where w wrapping plays no part.
    auto density_sampler = create_cloud_sampler(device, "cloud_density_sampler", WGPUAddressMode_Repeat);
    QV_TRY(density_sampler);
    auto shape_sampler = create_cloud_sampler(device, "cloud_shape_sampler", WGPUAddressMode_ClampToEdge);
    QV_TRY(shape_sampler);
    auto ibl_sampler = create_cloud_sampler(device, "cloud_ibl_sampler", WGPUAddressMode_ClampToEdge);
    QV_TRY(ibl_sampler);
    renderer.density_sampler_ = std::move(*density_sampler);
    renderer.shape_sampler_ = std::move(*shape_sampler);
    renderer.ibl_sampler_ = std::move(*ibl_sampler);

    // This group is made once and kept: later uniform changes rewrite the contents of the same
    // buffer, so the binding stays valid.
    auto uniform_group = gpu::create_bind_group(device, "cloud_bind_group_uniforms", renderer.uniform_layout_,
                                                {gpu::buffer_entry(0, renderer.uniform_buffer_.buffer())});
    QV_TRY(uniform_group);
    renderer.uniform_bind_group_ = std::move(*uniform_group);

    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, "cloud_shader",
                                                                shaders::required_text(kCloudShaderPath));
    QV_TRY(shader);
    // The label is kept because draw reports the shader's use under it, long after the local
    // module handle is gone.
    renderer.shader_label_ = shader->label;
    // The position in this list is the group index: uniforms 0, textures 1, IBL 2. The calls in
    // draw use the same numbers, so a change of order here must be made there and in the shader
    // too.
    auto pipeline_layout = gpu::create_pipeline_layout(
        device, "cloud_pipeline_layout", {&renderer.uniform_layout_, &renderer.texture_layout_, &renderer.ibl_layout_});
    QV_TRY(pipeline_layout);
    auto pipeline = create_cloud_pipeline(device, shader->module, *pipeline_layout);
    QV_TRY(pipeline);
    renderer.pipeline_ = std::move(*pipeline);

    // The quality has to be set first, since prepare_frame picks the edge of the noise volume from
    // it. The uniforms are then refreshed on the CPU side and uploaded last, once nothing else can
    // fail.
    renderer.params_.quality = quality;
    renderer.update_uniforms();
    QV_TRY(renderer.prepare_frame(device, queue));
    renderer.upload_uniforms(queue);
    return renderer;
}

// Changes to uniforms_ reach the GPU only through this call. It is a queue write, so it applies to
// command buffers submitted after it, and two uploads before one submit leave only the second
// visible.
void CloudRenderer::upload_uniforms(const gpu::Queue& queue) const {
    gpu::write_value(queue, uniform_buffer_.buffer(), uniforms_);
}

Result<void> CloudRenderer::make_noise_volume(const gpu::Device& device, const gpu::Queue& queue,
                                              std::uint32_t edge) {
    const std::vector<std::vector<std::uint8_t>> levels = noise_volume_mip_staging(edge);
    // The same count goes to the texture and to its view, so every uploaded level can be sampled.
    const auto level_count = static_cast<std::uint32_t>(levels.size());
    auto texture = create_cloud_texture(device, "cloud_noise_texture", {edge, edge, edge}, WGPUTextureDimension_3D,
                                        WGPUTextureFormat_R8Unorm, level_count);
    QV_TRY(texture);
    upload_volume_levels(queue, *texture, levels);
    auto view = create_cloud_view(*texture, "cloud_noise_view", WGPUTextureViewDimension_3D, 1, level_count);
    QV_TRY(view);
    // The members are replaced only after every step that can fail. On an error the old volume,
    // its edge and its bind group stay as they were, and because noise_edge_ still differs from
    // the wanted edge, the next prepare_frame tries again.
    noise_view_ = std::move(*view);
    noise_texture_ = std::move(*texture);
    noise_edge_ = edge;
    // The group still refers to the old view; clearing it makes prepare_frame build one with the
    // new view.
    texture_bind_group_.reset();
    return {};
}

Result<void> CloudRenderer::make_shape_texture(const gpu::Device& device, const gpu::Queue& queue) {
    auto texture = create_cloud_texture(device, "cloud_shape_texture", {kShapeSize, kShapeSize, 1},
                                        WGPUTextureDimension_2D, WGPUTextureFormat_R8Unorm);
    QV_TRY(texture);
    // The staging bytes are a temporary. That is enough, because a WebGPU queue write copies its
    // data before it returns.
    upload_rows(queue, *texture, shape_staging(), kShapeSize);
    auto view = create_cloud_view(*texture, "cloud_shape_view", WGPUTextureViewDimension_2D, 1);
    QV_TRY(view);
    shape_view_ = std::move(*view);
    shape_texture_ = std::move(*texture);
    // The shape shares its bind group with the noise, so replacing either one drops the group for
    // both.
    texture_bind_group_.reset();
    return {};
}

Result<void> CloudRenderer::make_ibl_cubes(const gpu::Device& device, const gpu::Queue& queue) {
    // Both cubes are made before either replaces the old pair, so a failure
    // leaves the previous ones in use.
    auto irradiance = create_cloud_texture(device, "cloud_ibl_irradiance", {1, 1, 6}, WGPUTextureDimension_2D,
                                           WGPUTextureFormat_RGBA8Unorm);
    QV_TRY(irradiance);
    auto prefilter = create_cloud_texture(device, "cloud_ibl_prefilter", {1, 1, 6}, WGPUTextureDimension_2D,
                                          WGPUTextureFormat_RGBA8Unorm);
    QV_TRY(prefilter);
    // Each face is a single RGBA texel of 4 bytes in a 256-byte row, and with one row per image
    // the six faces lie 256 bytes apart.
    upload_rows(queue, *irradiance, cube_staging(irradiance_face_colours()), 1);
    upload_rows(queue, *prefilter, cube_staging(prefilter_face_colours()), 1);
    auto irradiance_view =
        create_cloud_view(*irradiance, "cloud_ibl_irradiance_view", WGPUTextureViewDimension_Cube, 6);
    QV_TRY(irradiance_view);
    auto prefilter_view = create_cloud_view(*prefilter, "cloud_ibl_prefilter_view", WGPUTextureViewDimension_Cube, 6);
    QV_TRY(prefilter_view);
    irradiance_view_ = std::move(*irradiance_view);
    prefilter_view_ = std::move(*prefilter_view);
    irradiance_cube_ = std::move(*irradiance);
    prefilter_cube_ = std::move(*prefilter);
    ibl_bind_group_.reset();
    return {};
}

// Can be called every frame: when the textures and groups exist and the noise edge is unchanged,
// it creates nothing. Textures come first, because making one clears the group that the second
// half then rebuilds.
Result<void> CloudRenderer::prepare_frame(const gpu::Device& device, const gpu::Queue& queue) {
    const std::uint32_t edge = quality_values(params_.quality).noise_edge;
    // Compares edges, not quality levels, so a change between two levels with the same edge keeps
    // the volume and avoids generating the noise again.
    if (!noise_texture_ || noise_edge_ != edge) QV_TRY(make_noise_volume(device, queue, edge));
    if (!shape_texture_) QV_TRY(make_shape_texture(device, queue));
    // The cubes are made as a pair, so if either is absent both are built.
    if (!irradiance_cube_ || !prefilter_cube_) QV_TRY(make_ibl_cubes(device, queue));

    if (!texture_bind_group_) {
        if (!noise_view_) return unexpected(Error::render("Noise texture missing"));
        if (!shape_view_) return unexpected(Error::render("Shape texture missing"));
        // The entries must follow texture_layout_: noise view and its sampler at 0 and 1, shape
        // view and its sampler at 2 and 3.
        auto group = gpu::create_bind_group(
            device, "cloud_bind_group_textures", texture_layout_,
            {gpu::view_entry(0, noise_view_), gpu::sampler_entry(1, density_sampler_), gpu::view_entry(2, shape_view_),
             gpu::sampler_entry(3, shape_sampler_)});
        QV_TRY(group);
        texture_bind_group_ = std::move(*group);
    }
    if (!ibl_bind_group_) {
        if (!irradiance_view_) return unexpected(Error::render("IBL irradiance view missing"));
        if (!prefilter_view_) return unexpected(Error::render("IBL prefilter view missing"));
        // One sampler fills both slots, 1 and 3, because the two cubes are filtered alike.
        auto group = gpu::create_bind_group(
            device, "cloud_bind_group_ibl", ibl_layout_,
            {gpu::view_entry(0, irradiance_view_), gpu::sampler_entry(1, ibl_sampler_),
             gpu::view_entry(2, prefilter_view_), gpu::sampler_entry(3, ibl_sampler_)});
        QV_TRY(group);
        ibl_bind_group_ = std::move(*group);
    }
    return {};
}

// Returns true only when the quad was recorded. It returns false, with the pass untouched, when
// the renderer is disabled or a bind group is absent, as after a prepare_frame that replaced a
// texture but failed to build its group.
bool CloudRenderer::draw(gpu::RenderPass& pass) const {
    if (!enabled_ || !texture_bind_group_ || !ibl_bind_group_) return false;
    gpu::resources::shader_registry::record_shader_use(shader_label_);
    pass.set_pipeline(pipeline_);
    // The group numbers follow the order of the pipeline layout. Nothing is uploaded here, so the
    // shader reads whatever uniforms were last written to the buffer.
    pass.set_bind_group(0, uniform_bind_group_);
    pass.set_bind_group(1, texture_bind_group_);
    pass.set_bind_group(2, ibl_bind_group_);
    pass.set_vertex_buffer(0, vertex_buffer_.buffer(), 0, vertex_buffer_.size());
    pass.set_index_buffer(index_buffer_.buffer(), WGPUIndexFormat_Uint16, 0, index_buffer_.size());
    // Draws the six indices of the quad as one instance's two triangles; index_count_ was taken
    // from kQuadIndices at creation.
    pass.draw_indexed(index_count_);
    return true;
}

}  // namespace qv::render::clouds
