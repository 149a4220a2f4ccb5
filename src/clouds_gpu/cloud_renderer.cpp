/*
 * Draws the cloud layer as one full-screen quad blended over a colour target. create() builds the
 * buffers, layouts, samplers and pipeline that stay fixed, then runs prepare_frame(), which makes
 * the textures and bind groups that are missing or out of date. The make_ methods each replace a
 * texture with its view and drop the bind group that referred to it, and prepare_frame() builds
 * that group again. Changed uniforms reach the GPU only through upload_uniforms(), and draw()
 * records nothing until both texture groups exist.
 */
#include "clouds_gpu/cloud_renderer.hpp"

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "clouds/texture_data.hpp"
#include "context/deterministic_filters.hpp"
#include "gpu/bind_groups.hpp"
#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"
#include "resources/shader_registry.hpp"
#include "shaders/library.hpp"

namespace qv::clouds {

namespace {

constexpr std::string_view kCloudShaderPath = "src/shaders/clouds.wgsl";
// Eight floats of four bytes each; it must agree with the attribute offsets in
// create_cloud_pipeline() and the row layout of kQuadVertices.
constexpr std::uint32_t kCloudVertexStride = 32;

// The full-screen quad: position xyz, uv, normal xyz.
constexpr std::array<float, 32> kQuadVertices{
    -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,  //
    1.0f,  -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f,  //
    1.0f,  1.0f,  0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f,  //
    -1.0f, 1.0f,  0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f,
};
// Two counter-clockwise triangles that share the diagonal from vertex 0 to vertex 2. The element
// type must match the Uint16 index format that draw() passes.
constexpr std::array<std::uint16_t, 6> kQuadIndices{0, 1, 2, 2, 3, 0};

// Views the array's own memory without a copy, so the span is valid only as long as the array. The
// quad tables have static storage and outlive every use.
template <class T, std::size_t N>
std::span<const std::uint8_t> bytes_of(const std::array<T, N>& values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), sizeof(T) * N};
}

// Only the W mode differs between callers; U and V repeat for all of them. W matters to the 3D
// noise volume, while a 2D texture has no third coordinate to wrap.
gpu::Sampler create_cloud_sampler(const gpu::Device& device, std::string_view label, WGPUAddressMode w_mode) {
    WGPUSamplerDescriptor descriptor = WGPU_SAMPLER_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.addressModeU = WGPUAddressMode_Repeat;
    descriptor.addressModeV = WGPUAddressMode_Repeat;
    descriptor.addressModeW = w_mode;
    // Linear filtering is requested through the helpers and not set directly, so their result
    // decides the filter used. A new sampler here should take the same route.
    descriptor.magFilter = context::deterministic_filter(WGPUFilterMode_Linear);
    descriptor.minFilter = context::deterministic_filter(WGPUFilterMode_Linear);
    descriptor.mipmapFilter = context::deterministic_mipmap_filter(WGPUMipmapFilterMode_Linear);
    descriptor.lodMinClamp = 0.0f;
    descriptor.lodMaxClamp = 32.0f;
    descriptor.maxAnisotropy = 1;
    return gpu::Sampler(gpu::loaded_api().wgpuDeviceCreateSampler(device.get(), &descriptor));
}

// A sampled texture of one mip, filled by uploads. A size the device refuses
// is an error here rather than an invalid texture that fails at draw time.
Result<resources::TrackedTexture> create_cloud_texture(const gpu::Device& device, std::string_view label,
                                                       WGPUExtent3D size, WGPUTextureDimension dimension,
                                                       WGPUTextureFormat format) {
    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.size = size;
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    descriptor.dimension = dimension;
    descriptor.format = format;
    descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    // The scope has to open before the texture is created and close after it, or a refusal of this
    // descriptor would not be caught by it.
    gpu::ValidationScope scope(device);
    resources::TrackedTexture texture = resources::tracked_create_texture(device, descriptor);
    auto verdict = scope.close();
    // There are two ways to fail: the scope itself may not deliver a verdict, or the verdict may
    // hold a validation message. Only an empty verdict lets the texture out.
    if (!verdict) return unexpected(std::move(verdict).error());
    if (*verdict) return unexpected(Error::device(**verdict));
    return texture;
}

// Uploads rows of 256 bytes, `rows_per_image` rows per slice or layer.
void upload_rows(const gpu::Queue& queue, const resources::TrackedTexture& texture,
                 std::span<const std::uint8_t> bytes, std::uint32_t rows_per_image) {
    // Fills the whole texture in one write. WebGPU takes its copy of the bytes before the call
    // returns, so callers can pass a temporary vector.
    WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    destination.texture = texture.texture().get();
    destination.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    layout.bytesPerRow = kUploadRowBytes;
    layout.rowsPerImage = rows_per_image;
    // The extent comes from the texture, so the bytes must cover all its slices or layers. For a
    // cube of size 1 x 1 x 6 with one row per image, layer n is read from byte n * 256, just where
    // cube_staging() puts it.
    const WGPUExtent3D extent = texture.size();
    gpu::loaded_api().wgpuQueueWriteTexture(queue.get(), &destination, bytes.data(), bytes.size(), &layout,
                                            &extent);
}

// `layers` must suit the dimension: WebGPU wants exactly 6 for a cube view and 1 for a 2D or 3D
// view. The format is read from the texture, so the two cannot differ.
gpu::TextureView create_cloud_view(const resources::TrackedTexture& texture, std::string_view label,
                                   WGPUTextureViewDimension dimension, std::uint32_t layers) {
    WGPUTextureViewDescriptor descriptor = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.format = texture.format();
    descriptor.dimension = dimension;
    descriptor.baseMipLevel = 0;
    descriptor.mipLevelCount = 1;
    descriptor.baseArrayLayer = 0;
    descriptor.arrayLayerCount = layers;
    descriptor.aspect = WGPUTextureAspect_All;
    return gpu::TextureView(gpu::loaded_api().wgpuTextureCreateView(texture.texture().get(), &descriptor));
}

Result<resources::TrackedBuffer> create_init_buffer(const gpu::Device& device, std::string_view label,
                                                    std::span<const std::uint8_t> contents, WGPUBufferUsage usage) {
    resources::BufferInitDescriptor descriptor;
    descriptor.label = label;
    descriptor.contents = contents;
    // CopyDst is added to whatever the caller asks for, so the buffer can also be written through
    // the queue.
    descriptor.usage = usage | WGPUBufferUsage_CopyDst;
    return resources::tracked_create_buffer_init(device, descriptor);
}

gpu::RenderPipeline create_cloud_pipeline(const gpu::Device& device, const gpu::ShaderModule& shader,
                                          const gpu::PipelineLayout& layout) {
    // Offsets are in bytes: the position takes 0 to 11, the uv 12 to 19 and the normal 20 to 31,
    // which fills the 32-byte stride. The last number in each entry is the shader location.
    const std::array<WGPUVertexAttribute, 3> attributes{{
        {nullptr, WGPUVertexFormat_Float32x3, 0, 0},
        {nullptr, WGPUVertexFormat_Float32x2, 12, 1},
        {nullptr, WGPUVertexFormat_Float32x3, 20, 2},
    }};
    WGPUVertexBufferLayout vertex_layout = WGPU_VERTEX_BUFFER_LAYOUT_INIT;
    vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
    vertex_layout.arrayStride = kCloudVertexStride;
    vertex_layout.attributeCount = attributes.size();
    vertex_layout.attributes = attributes.data();

    // The shader writes premultiplied colour, so the source colour is taken
    // as it is: weighting it by alpha again would darken every cloud by its
    // own opacity.
    WGPUBlendState blend = WGPU_BLEND_STATE_INIT;
    // The result is source + target * (1 - alpha). A premultiplied 0.3 with alpha 0.5 over a
    // target of 0.8 gives 0.3 + 0.4 = 0.7.
    blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
    target.format = CloudRenderer::kTargetFormat;
    target.blend = &blend;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
    fragment.module = shader.get();
    fragment.entryPoint = gpu::to_wgpu("fs_main");
    fragment.targetCount = 1;
    fragment.targets = &target;

    // The descriptor points at the local structs above, so they must stay alive until the creation
    // call below. No depth state is set, so the pipeline fits only a single-sampled pass with one
    // colour target of kTargetFormat and no depth attachment.
    WGPURenderPipelineDescriptor descriptor = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu("cloud_render_pipeline");
    descriptor.layout = layout.get();
    descriptor.vertex.module = shader.get();
    descriptor.vertex.entryPoint = gpu::to_wgpu("vs_main");
    descriptor.vertex.bufferCount = 1;
    descriptor.vertex.buffers = &vertex_layout;
    descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    descriptor.primitive.frontFace = WGPUFrontFace_CCW;
    descriptor.primitive.cullMode = WGPUCullMode_None;
    descriptor.multisample.count = 1;
    descriptor.fragment = &fragment;
    return shader_registry::create_render_pipeline_scoped(device, descriptor);
}

}  // namespace

// Makes the three buffers first because the constructor takes them; the other members are then
// filled in on the new object. An early return releases what has been built so far through the
// owning locals.
Result<CloudRenderer> CloudRenderer::create(const gpu::Device& device, const gpu::Queue& queue,
                                            CloudQuality quality) {
    WGPUBufferDescriptor uniform_descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
    uniform_descriptor.label = gpu::to_wgpu("cloud_uniform_buffer");
    uniform_descriptor.size = sizeof(CloudUniforms);
    uniform_descriptor.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    auto uniform_buffer = resources::tracked_create_buffer(device, uniform_descriptor);
    if (!uniform_buffer) return unexpected(std::move(uniform_buffer).error());
    auto vertex_buffer = create_init_buffer(device, "cloud_vertex_buffer", bytes_of(kQuadVertices),
                                            WGPUBufferUsage_Vertex);
    if (!vertex_buffer) return unexpected(std::move(vertex_buffer).error());
    auto index_buffer =
        create_init_buffer(device, "cloud_index_buffer", bytes_of(kQuadIndices), WGPUBufferUsage_Index);
    if (!index_buffer) return unexpected(std::move(index_buffer).error());
    CloudRenderer renderer(std::move(*uniform_buffer), std::move(*vertex_buffer), std::move(*index_buffer));
    renderer.index_count_ = static_cast<std::uint32_t>(kQuadIndices.size());

    constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
    // Both stages read the uniforms. Passing sizeof(CloudUniforms) ties the binding to the size of
    // the C++ struct, so the shader's struct has to change along with it.
    renderer.uniform_layout_ = gpu::create_bind_group_layout(
        device, "cloud_bind_group_layout_uniforms",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | kFragment, WGPUBufferBindingType_Uniform,
                                  sizeof(CloudUniforms))}).value();
    // Bindings 0 to 3 are noise view, noise sampler, shape view, shape sampler. prepare_frame()
    // must fill the same numbers with the same kinds of resource.
    renderer.texture_layout_ = gpu::create_bind_group_layout(
        device, "cloud_bind_group_layout_textures",
        {gpu::texture_layout_entry(0, kFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_3D),
         gpu::sampler_layout_entry(1, kFragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(2, kFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(3, kFragment, WGPUSamplerBindingType_Filtering)}).value();
    // Both cubes have a sampler slot of their own, at 1 and 3, though prepare_frame() puts the
    // same ibl_sampler_ in both.
    renderer.ibl_layout_ = gpu::create_bind_group_layout(
        device, "cloud_bind_group_layout_ibl",
        {gpu::texture_layout_entry(0, kFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
         gpu::sampler_layout_entry(1, kFragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(2, kFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
         gpu::sampler_layout_entry(3, kFragment, WGPUSamplerBindingType_Filtering)}).value();

    renderer.density_sampler_ = create_cloud_sampler(device, "cloud_density_sampler", WGPUAddressMode_Repeat);
    renderer.shape_sampler_ = create_cloud_sampler(device, "cloud_shape_sampler", WGPUAddressMode_ClampToEdge);
    renderer.ibl_sampler_ = create_cloud_sampler(device, "cloud_ibl_sampler", WGPUAddressMode_ClampToEdge);

    // This group is made once, since the uniform buffer is not replaced after this point; only its
    // contents change. The two texture groups are left to prepare_frame().
    renderer.uniform_bind_group_ =
        gpu::create_bind_group(device, "cloud_bind_group_uniforms", renderer.uniform_layout_,
                               {gpu::buffer_entry(0, renderer.uniform_buffer_.buffer())}).value();

    auto shader = shader_registry::create_labeled_shader_module(device, "cloud_shader",
                                                                shaders::required_text(kCloudShaderPath));
    if (!shader) return unexpected(std::move(shader).error());
    // The label is kept because draw() reports the shader's use under it, long after the local
    // shader result is gone.
    renderer.shader_label_ = shader->label;
    // The position in this list is the group index: uniforms 0, textures 1, lighting cubes 2.
    // draw() sets its groups by the same numbers.
    const gpu::PipelineLayout pipeline_layout = gpu::create_pipeline_layout(
        device, "cloud_pipeline_layout", {&renderer.uniform_layout_, &renderer.texture_layout_, &renderer.ibl_layout_}).value();
    renderer.pipeline_ = create_cloud_pipeline(device, shader->module, pipeline_layout);

    // The quality must be in place before prepare_frame(), which reads it to choose the noise
    // edge. Preparing here also makes a refused texture fail creation and not the first frame.
    renderer.params_.quality = quality;
    renderer.update_uniforms();
    if (auto prepared = renderer.prepare_frame(device, queue); !prepared) return unexpected(std::move(prepared).error());
    renderer.upload_uniforms(queue);
    return renderer;
}

// Sends all of uniforms_ as it stands, so it has to follow any change to them. The write takes
// effect ahead of command buffers submitted after it, not of those already submitted.
void CloudRenderer::upload_uniforms(const gpu::Queue& queue) const {
    gpu::loaded_api().wgpuQueueWriteBuffer(queue.get(), uniform_buffer_.buffer().get(), 0, &uniforms_,
                                           sizeof uniforms_);
}

// The new texture stays in a local until it has been created, so a refusal leaves the old volume,
// its view and its bind group in use. noise_edge_ then keeps its old value too, and the next
// prepare_frame() tries again.
Result<void> CloudRenderer::make_noise_volume(const gpu::Device& device, const gpu::Queue& queue,
                                              std::uint32_t edge) {
    auto texture = create_cloud_texture(device, "cloud_noise_texture", {edge, edge, edge}, WGPUTextureDimension_3D,
                                        WGPUTextureFormat_R8Unorm);
    if (!texture) return unexpected(std::move(texture).error());
    // The staging rows are padded to 256 bytes, so at edge 32 this uploads 256 * 32 * 32 = 262144
    // bytes for 32768 texels.
    upload_rows(queue, *texture, noise_volume_staging(edge), edge);
    noise_view_ = create_cloud_view(*texture, "cloud_noise_view", WGPUTextureViewDimension_3D, 1);
    noise_texture_ = std::move(*texture);
    noise_edge_ = edge;
    // The group still refers to the old view. Without the reset, prepare_frame() would see a group
    // in place and draws would go on sampling the old volume.
    texture_bind_group_.reset();
    return {};
}

// The mask has one fixed size and does not depend on quality, so prepare_frame() calls this only
// while no shape texture exists. At 256 one-byte texels, a row fills the upload stride with no
// padding.
Result<void> CloudRenderer::make_shape_texture(const gpu::Device& device, const gpu::Queue& queue) {
    auto texture = create_cloud_texture(device, "cloud_shape_texture", {kShapeSize, kShapeSize, 1},
                                        WGPUTextureDimension_2D, WGPUTextureFormat_R8Unorm);
    if (!texture) return unexpected(std::move(texture).error());
    upload_rows(queue, *texture, shape_staging(), kShapeSize);
    shape_view_ = create_cloud_view(*texture, "cloud_shape_view", WGPUTextureViewDimension_2D, 1);
    shape_texture_ = std::move(*texture);
    texture_bind_group_.reset();
    return {};
}

Result<void> CloudRenderer::make_ibl_cubes(const gpu::Device& device, const gpu::Queue& queue) {
    // Both cubes are made before either replaces the old pair, so a failure
    // leaves the previous ones in use.
    auto irradiance = create_cloud_texture(device, "cloud_ibl_irradiance", {1, 1, 6}, WGPUTextureDimension_2D,
                                           WGPUTextureFormat_RGBA8Unorm);
    if (!irradiance) return unexpected(std::move(irradiance).error());
    auto prefilter = create_cloud_texture(device, "cloud_ibl_prefilter", {1, 1, 6}, WGPUTextureDimension_2D,
                                          WGPUTextureFormat_RGBA8Unorm);
    if (!prefilter) return unexpected(std::move(prefilter).error());
    upload_rows(queue, *irradiance, cube_staging(irradiance_face_colours()), 1);
    upload_rows(queue, *prefilter, cube_staging(prefilter_face_colours()), 1);
    // A cube map is a 2D texture of six layers seen through a cube view. The view is made while
    // the local still owns the texture, before the move below empties it.
    irradiance_view_ = create_cloud_view(*irradiance, "cloud_ibl_irradiance_view", WGPUTextureViewDimension_Cube, 6);
    prefilter_view_ = create_cloud_view(*prefilter, "cloud_ibl_prefilter_view", WGPUTextureViewDimension_Cube, 6);
    irradiance_cube_ = std::move(*irradiance);
    prefilter_cube_ = std::move(*prefilter);
    ibl_bind_group_.reset();
    return {};
}

// Brings textures and bind groups in line with the current quality, and must succeed once before
// draw() can record anything. When nothing has changed it only makes the checks, so it can be
// called every frame.
Result<void> CloudRenderer::prepare_frame(const gpu::Device& device, const gpu::Queue& queue) {
    const std::uint32_t edge = quality_values(params_.quality).noise_edge;
    // A quality change needs new noise only if its edge differs from the one last built; two
    // qualities with the same edge share the volume.
    if (!noise_texture_ || noise_edge_ != edge) QV_TRY(make_noise_volume(device, queue, edge));
    if (!shape_texture_) QV_TRY(make_shape_texture(device, queue));
    if (!irradiance_cube_ || !prefilter_cube_) QV_TRY(make_ibl_cubes(device, queue));

    // Runs on first use and after a make_ method has reset the group. A new noise volume therefore
    // rebuilds this group but leaves the lighting group alone.
    if (!texture_bind_group_) {
        if (!noise_view_) return unexpected(Error::render("Noise texture missing"));
        if (!shape_view_) return unexpected(Error::render("Shape texture missing"));
        texture_bind_group_ = gpu::create_bind_group(
            device, "cloud_bind_group_textures", texture_layout_,
            {gpu::view_entry(0, noise_view_), gpu::sampler_entry(1, density_sampler_), gpu::view_entry(2, shape_view_),
             gpu::sampler_entry(3, shape_sampler_)}).value();
    }
    if (!ibl_bind_group_) {
        if (!irradiance_view_) return unexpected(Error::render("IBL irradiance view missing"));
        if (!prefilter_view_) return unexpected(Error::render("IBL prefilter view missing"));
        ibl_bind_group_ = gpu::create_bind_group(
            device, "cloud_bind_group_ibl", ibl_layout_,
            {gpu::view_entry(0, irradiance_view_), gpu::sampler_entry(1, ibl_sampler_),
             gpu::view_entry(2, prefilter_view_), gpu::sampler_entry(3, ibl_sampler_)}).value();
    }
    return {};
}

// Returns false, with no command recorded, when the layer is disabled or a texture group is
// missing. It takes no device and cannot build what is missing, so prepare_frame() has to come
// first.
bool CloudRenderer::draw(const gpu::RenderPassEncoder& pass) const {
    if (!enabled_ || !texture_bind_group_ || !ibl_bind_group_) return false;
    const gpu::Api& a = gpu::loaded_api();
    shader_registry::record_shader_use(shader_label_);
    // These calls replace the pass's pipeline, groups 0 to 2, vertex slot 0 and index buffer.
    // Whatever is drawn later in the same pass must set its own.
    a.wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline_.get());
    a.wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, uniform_bind_group_.get(), 0, nullptr);
    a.wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, texture_bind_group_.get(), 0, nullptr);
    a.wgpuRenderPassEncoderSetBindGroup(pass.get(), 2, ibl_bind_group_.get(), 0, nullptr);
    a.wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vertex_buffer_.buffer().get(), 0, vertex_buffer_.size());
    a.wgpuRenderPassEncoderSetIndexBuffer(pass.get(), index_buffer_.buffer().get(), WGPUIndexFormat_Uint16, 0,
                                          index_buffer_.size());
    // One instance of the six indices, starting at index 0 with no vertex offset, covers the
    // target with two triangles.
    a.wgpuRenderPassEncoderDrawIndexed(pass.get(), index_count_, 1, 0, 0, 0);
    return true;
}

}  // namespace qv::clouds
