/*
 * Creates the GPU objects a terrain scene starts out with: bind group layouts, samplers,
 * pipelines, uniform buffers, and small fallback textures that can fill a binding until real data
 * is there. Control runs from create, which checks the device limits and picks the colour format,
 * through the constructor into build, whose steps are ordered because later ones use layouts made
 * by earlier ones. The helpers in the unnamed namespace hand back a finished object or an error,
 * and the first error ends the construction, so a caller gets either a fully built scene or none.
 * Afterwards ensure_pipeline_sample_count swaps the cached terrain pipelines when a different
 * sample count is asked for.
 */
#include "terrain_renderer/scene.hpp"

#include <array>
#include <cstring>
#include <numeric>

#include "context/deterministic_filters.hpp"
#include "context/environment.hpp"
#include "gpu/bind_groups.hpp"
#include "gpu/buffers.hpp"
#include "gpu/commands.hpp"
#include "gpu/device.hpp"
#include "gpu/samplers.hpp"
#include "gpu/sync.hpp"
#include "resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "shadows/cpu/checks.hpp"
#include "terrain_renderer/layouts.hpp"
#include "terrain_renderer/offline/offline_pipelines.hpp"
#include "terrain_renderer/records.hpp"
#include "terrain_renderer/try_assign.hpp"
#include "terrain_renderer/vt_fallbacks.hpp"
#include "util/engine_lock.hpp"
#include "util/log.hpp"

namespace qv::terrain_renderer {

namespace {

constexpr const char* kShadowLogTarget = "terrain.shadow";

// Moves the value into shared ownership and makes it const, so several holders can keep one GPU
// object alive and none can alter it through the pointer.
template <class T>
std::shared_ptr<const T> share(T value) {
    return std::make_shared<const T>(std::move(value));
}

// The bytes go in at creation, so a buffer that is not written again needs no CopyDst usage;
// vt_feedback_fallback gets by with Storage alone.
Result<SharedBuffer> buffer_with(const gpu::Device& device, std::string label, std::span<const std::uint8_t> bytes,
                                 WGPUBufferUsage usage) {
    QV_TRY_ASSIGN(buffer, resources::tracked_create_buffer_init(device, {std::move(label), bytes, usage}));
    return share(std::move(buffer));
}

// No contents are supplied. WebGPU guarantees that a new buffer reads as zeros until something is
// written to it, so binding one early is well defined.
Result<SharedBuffer> empty_buffer(const gpu::Device& device, std::string label, std::uint64_t size,
                                  WGPUBufferUsage usage) {
    QV_TRY_ASSIGN(buffer, resources::tracked_create_buffer(device, {std::move(label), size, usage, false}));
    return share(std::move(buffer));
}

// A 2D texture of one level holding `texel` in every texel (or created
// without contents when `texel` is empty), with its default view.
Result<ViewedTexture> small_texture(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureSpec spec,
                                    std::span<const std::uint8_t> texel, std::string view_label = {}) {
    // A non-empty texel needs CopyDst in the usage of the spec, because the fill goes through a
    // queue write. Render targets pass an empty texel and can leave CopyDst out.
    QV_TRY_ASSIGN(texture, resources::tracked_create_texture(device, spec));
    if (!texel.empty()) {
        // The first factor is widened to 64 bits so that the whole product is computed in 64 bits.
        // A 1 x 1 x 1 texture with a 4-byte texel gives one texel and 4 bytes.
        const std::uint64_t texels = std::uint64_t{spec.size.width} * spec.size.height * spec.size.depth_or_layers;
        std::vector<std::uint8_t> bytes;
        bytes.reserve(texels * texel.size());
        for (std::uint64_t i = 0; i < texels; ++i) bytes.insert(bytes.end(), texel.begin(), texel.end());
        // Rows are packed tightly: a queue write does not need the 256-byte row alignment that
        // buffer-to-texture copies do. The texel length must equal the byte size of the format,
        // otherwise the row pitch does not fit the texture.
        gpu::write_texture(queue, {.texture = texture.texture()}, bytes,
                           {.bytes_per_row = static_cast<std::uint32_t>(spec.size.width * texel.size()),
                            .rows_per_image = spec.size.height},
                           spec.size);
    }
    gpu::TextureView view;
    // An empty label takes the default view, which cannot fail here; a labelled view goes through
    // the overload that returns a result, and its error is passed on.
    if (view_label.empty()) {
        view = texture.create_view();
    } else {
        QV_TRY_ASSIGN(named, texture.create_view(gpu::TextureViewSpec{.label = std::move(view_label)}));
        view = std::move(named);
    }
    // The view has to exist by now, because the local texture is moved from here and can no longer
    // create one.
    return ViewedTexture{share(std::move(texture)), std::move(view)};
}

std::array<std::uint8_t, 4> rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }

// Copies the bit pattern in host byte order, which is what a queue write into an R32Float texel
// expects. On a little-endian machine 1.0f, or 0x3F800000, becomes the bytes 00 00 80 3F.
std::array<std::uint8_t, 4> f32_bytes(float value) {
    std::array<std::uint8_t, 4> out;
    std::memcpy(out.data(), &value, 4);
    return out;
}

constexpr WGPUTextureUsage kSampledCopyDst = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;

// A sampler whose linear filters follow the deterministic switch.
Result<gpu::Sampler> switched_sampler(const gpu::Device& device, gpu::SamplerSpec spec) {
    return gpu::create_sampler(device, context::deterministic_sampler(std::move(spec)));
}

// Coordinates clamp at the edges and filtering within a level is linear; the caller picks just the
// blending between mip levels. The result is a spec and not a sampler, so a caller can still
// change it, as the globe's earth sampler does with its address mode.
gpu::SamplerSpec linear_spec(std::string label, WGPUMipmapFilterMode mipmap) {
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::move(label), WGPUFilterMode_Linear);
    spec.mipmap_filter = mipmap;
    return spec;
}

// The position of a layout in `groups` is its group index in the shader: {&l0, &l1, &l2} puts l2
// at group 2. The pointers are read during the call only to build the pipeline layout, so the
// layouts must be alive and not yet moved from at that point.
Result<gpu::ComputePipeline> compute_pipeline(const gpu::Device& device, const std::string& module_label,
                                              const std::string& source, const std::string& layout_label,
                                              std::initializer_list<const gpu::BindGroupLayout*> groups,
                                              const std::string& label, const std::string& entry) {
    QV_TRY_ASSIGN(module, shader_registry::create_labeled_shader_module(device, module_label, source));
    QV_TRY_ASSIGN(layout, gpu::create_pipeline_layout(device, layout_label, groups));
    return shader_registry::create_compute_pipeline_scoped(device, {label, std::move(layout), {module.module, entry}});
}

// Makes the layout, pipeline and parameter buffer of one heightmap compute pass. Height AO and sun
// visibility both come through here, so their shaders must agree on the bindings: 0 parameters, 1
// input texture, 2 sampler, 3 output texture.
Result<HeightfieldKernel> heightfield_kernel(const gpu::Device& device, std::string_view prefix,
                                             std::string_view module_label, std::string_view path,
                                             std::span<const std::uint8_t> params) {
    const std::string p(prefix);
    // R32Float cannot be filtered without an optional device feature, so the input is declared
    // unfilterable and the sampler non-filtering. WebGPU accepts the two only as a pair: a linear
    // sampler in binding 2 would fail validation.
    QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout(
                              device, p + ".bind_group_layout",
                              {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform),
                               gpu::texture_layout_entry(1, WGPUShaderStage_Compute,
                                                         WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_2D),
                               gpu::sampler_layout_entry(2, WGPUShaderStage_Compute,
                                                         WGPUSamplerBindingType_NonFiltering),
                               gpu::storage_texture_layout_entry(3, WGPUShaderStage_Compute, WGPUTextureFormat_R32Float,
                                                                 WGPUTextureViewDimension_2D)}));
    QV_TRY_ASSIGN(pipeline, compute_pipeline(device, std::string(module_label),
                                             std::string(shaders::required_text(path)), p + ".pipeline_layout",
                                             {&layout}, p + ".compute_pipeline", "main"));
    // The buffer starts with the parameters passed in, and CopyDst allows them to be overwritten
    // later without making a new buffer or bind group.
    QV_TRY_ASSIGN(uniforms, buffer_with(device, p + ".uniform_buffer", params,
                                        WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
    return HeightfieldKernel{std::move(layout), std::move(pipeline), std::move(uniforms)};
}

// Makes a complete bind group for the shadow slot that needs no real shadow maps. The 1 x 1 depth
// map is cleared to 1.0 and compared with LessEqual, so a reference depth of 0.7 passes (0.7 <=
// 1.0) and the surface counts as lit, as does any other reference from 0 to 1.
Result<NoopShadow> create_noop_shadow(const gpu::Device& device, const gpu::Queue& queue,
                                      const gpu::BindGroupLayout& shadow_layout) {
    const shadows::CsmUniforms block = noop_shadow_uniforms();
    QV_TRY_ASSIGN(uniforms, resources::tracked_create_buffer_init(
                                device, {"terrain.noop_shadow.csm_uniforms", gpu::bytes_of(block), WGPUBufferUsage_Storage}));
    // WebGPU does not allow queue writes into Depth32Float, so the texture is a render attachment
    // as well and gets its value from the clear of a render pass.
    QV_TRY_ASSIGN(maps, resources::tracked_create_texture(
                            device, gpu::texture_2d("terrain.noop_shadow.maps", 1, 1, WGPUTextureFormat_Depth32Float,
                                                    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment)));
    {
        // An attachment view must be a plain 2D view of a single layer, so the clear has a view of
        // its own, apart from the array view that is bound for sampling further down.
        QV_TRY_ASSIGN(clear_view, maps.create_view(gpu::TextureViewSpec{.label = "terrain.noop_shadow.maps.clear_view",
                                                                        .dimension = WGPUTextureViewDimension_2D,
                                                                        .aspect = WGPUTextureAspect_DepthOnly}));
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "terrain.noop_shadow.clear_encoder");
        {
            // The pass draws nothing; its depth clear is the whole job. An encoder cannot be
            // finished while a pass is open, so the inner scope ends the life of the pass object
            // before finish_commands is called.
            gpu::RenderPass pass = gpu::begin_render_pass(
                encoder, {.label = "terrain.noop_shadow.depth_clear",
                          .depth = gpu::DepthAttachment{.view = clear_view, .depth_clear = 1.0f}});
        }
        QV_TRY_ASSIGN(commands, gpu::finish_commands(device, encoder));
        gpu::submit(queue, {&commands});
    }
    // The dimension of a view must match the one declared in the layout it is bound to, so this
    // single layer is presented as a 2D array, with the depth aspect alone.
    QV_TRY_ASSIGN(maps_view, maps.create_view(gpu::TextureViewSpec{.label = "terrain.noop_shadow.maps.view",
                                                                   .format = WGPUTextureFormat_Depth32Float,
                                                                   .dimension = WGPUTextureViewDimension_2DArray,
                                                                   .aspect = WGPUTextureAspect_DepthOnly}));
    gpu::SamplerSpec compare = gpu::clamped_sampler("terrain.noop_shadow.sampler", WGPUFilterMode_Linear);
    compare.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    // Setting a compare function turns this into a comparison sampler: it returns the result of
    // reference <= stored depth, not the depth itself.
    compare.compare = WGPUCompareFunction_LessEqual;
    QV_TRY_ASSIGN(sampler, switched_sampler(device, compare));
    // The texture has no usage that would allow a write, so its one texel stays at the zeros
    // WebGPU guarantees for new textures.
    QV_TRY_ASSIGN(moments, resources::tracked_create_texture(
                               device, gpu::texture_2d("terrain.noop_shadow.moments", 1, 1, WGPUTextureFormat_RGBA16Float,
                                                       WGPUTextureUsage_TextureBinding)));
    QV_TRY_ASSIGN(moments_view, moments.create_view(gpu::TextureViewSpec{
                                    .label = "terrain.noop_shadow.moments.view",
                                    .dimension = WGPUTextureViewDimension_2DArray}));
    gpu::SamplerSpec moment_spec = compare;
    moment_spec.label = "terrain.noop_shadow.moment_sampler";
    // The spec is copied from the comparison sampler, so the compare function has to be taken out
    // again. Left in, it would make a second comparison sampler, which cannot read colour data
    // such as the moments.
    moment_spec.compare = WGPUCompareFunction_Undefined;
    QV_TRY_ASSIGN(moment_sampler, switched_sampler(device, moment_spec));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "terrain.noop_shadow.bind_group", shadow_layout,
                                                {gpu::buffer_entry(0, uniforms.buffer()), gpu::view_entry(1, maps_view),
                                                 gpu::sampler_entry(2, sampler), gpu::view_entry(3, moments_view),
                                                 gpu::sampler_entry(4, moment_sampler)}));
    return NoopShadow{std::move(uniforms), std::move(maps),           std::move(maps_view), std::move(sampler),
                      std::move(moments),  std::move(moments_view), std::move(moment_sampler), std::move(group)};
}

// Builds the pipeline that draws terrain depth into a shadow map. No colour targets are set, so
// depth is its only output, and its single bind group is the layout passed in.
Result<gpu::RenderPipeline> create_shadow_depth_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layout) {
    QV_TRY_ASSIGN(module, shader_registry::create_labeled_shader_module(device, "terrain.shadow_depth.shader",
                                                                        shaders::terrain_shadow_depth_source()));
    QV_TRY_ASSIGN(pipeline_layout, gpu::create_pipeline_layout(device, "terrain.shadow_depth.pipeline_layout", {&layout}));
    gpu::RenderPipelineSpec spec;
    spec.label = "terrain.shadow_depth.pipeline";
    spec.layout = std::move(pipeline_layout);
    spec.vertex = {module.module, "vs_shadow"};
    spec.fragment = gpu::ShaderStage{module.module, "fs_shadow"};
    // Counter-clockwise triangles are the front faces and the others are dropped. A mesh or
    // projection change that flips the winding would make the terrain cast from its other side.
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_Back;
    gpu::DepthStencilState depth;
    depth.depth_write = true;
    // The smaller depth wins, so the map keeps the surface nearest the light. That works only if
    // the map is cleared to a large value, such as 1.0, before drawing.
    depth.depth_compare = WGPUCompareFunction_Less;
    // Pushes stored depth away from the light to prevent self-shadowing. In a 32-bit float depth
    // format one constant unit for depths from 0.5 up to 1 is 2^-24, so 2 units add roughly
    // 0.00000012. The slope part dominates on tilted ground: a depth slope of 0.001 per texel adds
    // 2.0 x 0.001 = 0.002. A clamp of 0 sets no upper limit.
    depth.depth_bias = 2;
    depth.depth_bias_slope_scale = 2.0f;
    depth.depth_bias_clamp = 0.0f;
    spec.depth_stencil = depth;
    return shader_registry::create_render_pipeline_scoped(device, spec);
}

}  // namespace

// Stores the handles and the two choices made by create; the layouts, textures and pipelines
// remain empty until build has run. The format and the bindless flag must be settled first,
// because build derives layouts and pipelines from them.
TerrainScene::TerrainScene(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter, lighting::LightBuffer lights,
                           WGPUTextureFormat color_format, bool bindless)
    : light_buffer(std::move(lights)),
      device_(std::move(device)),
      queue_(std::move(queue)),
      adapter_(std::move(adapter)),
      color_format_(color_format),
      bindless_(bindless) {}

// The order matters: a layout's place is its group number, so the image-based lighting layout in
// third place is group 2. The entries are pointers into this scene, not copies, so they must not
// outlive it, and calling this before build has filled the layouts yields pointers to empty ones.
TerrainGroupLayouts TerrainScene::group_layouts() const {
    return {&main_layout,       &light_buffer.bind_group_layout(), &ibl_layout, &shadow_layout, &atmosphere_layout,
            &water_reflection_layout, &material_layer_layout};
}

// The order here is tied to the moves: the limits check and the light buffer need the device, so
// both come before the device is moved into the scene.
Result<std::unique_ptr<TerrainScene>> TerrainScene::create(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter) {
    const bool bindless = device_has_bindless_features(device);
    QV_TRY_ASSIGN(limits, gpu::device_limits(device));
    // Runs before anything is allocated, so an unsuitable device is turned down early. The atlas
    // array counts towards the needs only in bindless mode; otherwise its count is 0.
    QV_TRY(check_terrain_limits(limits, terrain_binding_needs(bindless ? kAtlasFallbackCountWithBc : 0)));
    // Fixed for the life of the scene: the terrain pipelines, several blits and the water
    // reflection target are all made for it. Deterministic mode uses half floats at 8 bytes per
    // pixel; otherwise a pixel takes 4 bytes.
    const WGPUTextureFormat color_format =
        context::deterministic_mode() ? WGPUTextureFormat_RGBA16Float : WGPUTextureFormat_RGBA8Unorm;
    memory::AllocationOwner owner;
    std::unique_ptr<TerrainScene> scene;
    {
        // Everything the scene allocates is booked to its own owner.
        auto guard = owner.activate();
        QV_TRY_ASSIGN(lights, lighting::LightBuffer::create(device));
        scene.reset(new TerrainScene(std::move(device), std::move(queue), std::move(adapter), std::move(lights),
                                     color_format, bindless));
        scene->owner_ = owner;
        // On failure the error returns from here and the unique_ptr destroys the half-built scene,
        // so members must be destructible whether or not their step was reached.
        QV_TRY(scene->build());
    }
    return scene;
}

// Fills the members in numbered steps. The numbers are an order of dependency in places: the
// pipelines of step 20 need the layouts of steps 2, 12, 14 and 15, and steps 22 and 23 need the
// shadow layout. Moving a step up past its source would hand an empty layout to the device.
Result<void> TerrainScene::build() {
    // create has moved its handles into the scene by now, so the members are the only valid source
    // for them.
    const gpu::Device& d = device_;
    const gpu::Queue& q = queue_;
    const bool deterministic = context::deterministic_mode();

    // 1. The disabled height page table: zeros, with the empty-entry mark
    // in the first entry (byte 64).
    {
        std::array<std::uint32_t, 24> words{};
        // Index 16 is byte 16 x 4 = 64, so the table is 64 bytes ahead of the first entry and 32
        // bytes from there to the end, 96 in total. If the layout of the table changes, this index
        // has to move with it.
        words[16] = 0xFFFFFFFFu;
        QV_TRY_ASSIGN(table, buffer_with(d, "terrain.height-page-table.disabled",
                                         gpu::bytes_of(std::span<const std::uint32_t>(words)),
                                         WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));
        height_page_table_disabled = std::move(table);
    }

    // 2. The first layouts.
    QV_TRY_ASSIGN(main, create_layout(d, main_layout_spec()));
    // A result lands in a local first and moves to the member only once it has succeeded; this
    // pattern repeats through the whole method.
    main_layout = std::move(main);
    QV_TRY_ASSIGN(ibl, create_layout(d, ibl_layout_spec()));
    ibl_layout = std::move(ibl);
    QV_TRY_ASSIGN(blit, create_layout(d, blit_layout_spec()));
    blit_layout = std::move(blit);
    QV_TRY_ASSIGN(background_blit, create_layout(d, background_blit_layout_spec()));
    background_blit_layout = std::move(background_blit);

    // 3. Nearest samplers.
    QV_TRY_ASSIGN(nearest, gpu::create_sampler(d, gpu::clamped_sampler("terrain.sampler.nearest", WGPUFilterMode_Nearest)));
    nearest_sampler = std::move(nearest);
    // Nearest filtering leaves the deterministic switch nothing to change, so the nearest samplers
    // are created directly and not through switched_sampler.
    QV_TRY_ASSIGN(curve_sampler, gpu::create_sampler(d, gpu::clamped_sampler("terrain.height_curve.lut_sampler",
                                                                              WGPUFilterMode_Nearest)));
    height_curve_sampler = std::move(curve_sampler);

    // 4. The identity height curve.
    {
        std::array<float, 256> ramp;
        // Divides by 255, the last index, so that the ramp reaches both ends exactly: entry 0 is
        // 0.0, entry 51 is 0.2 and entry 255 is 1.0. Dividing by 256 would stop short of 1 and
        // lower the highest ground.
        for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 255.0f;
        QV_TRY_ASSIGN(curve, terrain_params::upload_height_curve_lut(d, q, ramp));
        height_curve.emplace(std::move(curve));
    }

    // 5 and 6. Water mask and detail-normal fallbacks.
    {
        // R8Unorm turns the byte 0 into 0.0, so the fallback mask marks no water.
        const std::array<std::uint8_t, 1> zero = {0};
        QV_TRY_ASSIGN(mask, small_texture(d, q, gpu::texture_2d("terrain.water_mask_fallback", 1, 1,
                                                                WGPUTextureFormat_R8Unorm, kSampledCopyDst),
                                          zero));
        water_mask_fallback = std::move(mask);
        // Under the usual normal-map decoding, value x 2 - 1, the byte 128 gives 128 / 255 x 2 -
        // 1, about 0.004, and 255 gives 1. The texel is therefore a normal pointing almost exactly
        // straight out, which adds next to no detail.
        QV_TRY_ASSIGN(flat, small_texture(d, q, gpu::texture_2d("terrain.detail_normal_fallback", 1, 1,
                                                                WGPUTextureFormat_RGBA8Unorm, kSampledCopyDst),
                                          rgba8(128, 128, 255, 255)));
        detail_normal_fallback = std::move(flat);
        QV_TRY_ASSIGN(detail_sampler,
                      switched_sampler(d, linear_spec("terrain.detail_normal.sampler", WGPUMipmapFilterMode_Linear)));
        detail_normal_sampler = std::move(detail_sampler);
    }

    // 7. Sky kernels; their modules and layouts go once the pipelines exist.
    {
        constexpr WGPUShaderStage kC = WGPUShaderStage_Compute;
        // Group 0 holds a uniform buffer and the RGBA16Float image the kernel writes. Both sky
        // pipelines are built on this layout and on l1, so bind groups made for those two fit
        // either pipeline.
        QV_TRY_ASSIGN(l0, gpu::create_bind_group_layout(
                              d, "terrain.sky.bgl0",
                              {gpu::buffer_layout_entry(0, kC, WGPUBufferBindingType_Uniform),
                               gpu::storage_texture_layout_entry(1, kC, WGPUTextureFormat_RGBA16Float,
                                                                 WGPUTextureViewDimension_2D)}));
        QV_TRY_ASSIGN(l1, gpu::create_bind_group_layout(d, "terrain.sky.bgl1",
                                                        {gpu::buffer_layout_entry(0, kC, WGPUBufferBindingType_Uniform)}));
        // The result is checked by hand, not with QV_TRY_ASSIGN, so that the error can be given
        // the pipeline's name in front of the original message.
        auto sky = compute_pipeline(d, "terrain.sky.shader", shaders::terrain_sky_source(), "terrain.sky.pipeline_layout",
                                    {&l0, &l1}, "terrain.sky.pipeline", "cs_render_sky");
        if (!sky) return unexpected(Error::render("terrain.sky.pipeline: " + sky.error().message()));
        // Group 2 exists in the second sky pipeline only: one 2D and two 3D textures. None of the
        // three groups has a sampler, so the shader has to read these textures by texel coordinate
        // and do any interpolation itself.
        QV_TRY_ASSIGN(l2, gpu::create_bind_group_layout(
                              d, "terrain.voduza.sky.bgl2",
                              {gpu::buffer_layout_entry(0, kC, WGPUBufferBindingType_Uniform),
                               gpu::texture_layout_entry(1, kC, WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_2D),
                               gpu::texture_layout_entry(2, kC, WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_3D),
                               gpu::texture_layout_entry(3, kC, WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_3D)}));
        auto voduza = compute_pipeline(d, "terrain.voduza.sky.shader", shaders::terrain_voduza_sky_source(),
                                       "terrain.voduza.sky.pipeline_layout", {&l0, &l1, &l2},
                                       "terrain.voduza.sky.pipeline", "cs_render_voduza_sky");
        if (!voduza)
            return unexpected(Error::render("VODUZA sky pipeline validation failed: " + voduza.error().message()));
        // The moves wait until both pipelines exist, because the second call still reads l0 and
        // l1. Moved any earlier, they would reach that call empty.
        sky_layout0 = std::move(l0);
        sky_layout1 = std::move(l1);
        voduza_layout2 = std::move(l2);
        sky_pipeline = std::move(*sky);
        voduza_sky_pipeline = std::move(*voduza);
    }

    // 8. Sky fallbacks.
    {
        // As unorm values the texel is about (0.10, 0.10, 0.15, 1.0), an opaque dark blue-grey.
        QV_TRY_ASSIGN(fallback, small_texture(d, q, gpu::texture_2d("terrain.sky.fallback", 1, 1,
                                                                    WGPUTextureFormat_RGBA8Unorm, kSampledCopyDst),
                                              rgba8(26, 26, 38, 255)));
        sky_fallback = std::move(fallback);
        // No texel is given and the usage has no CopyDst, so the volume stays at WebGPU's initial
        // zeros. It is there to satisfy a 3D texture binding, which a 2D fallback could not do.
        QV_TRY_ASSIGN(scattering,
                      small_texture(d, q, gpu::texture_3d("terrain.voduza.scattering.fallback", 1, 1, 1,
                                                          WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_TextureBinding),
                                    {}, "terrain.voduza.scattering.fallback-view"));
        voduza_scattering_fallback = std::move(scattering);
    }

    // 9 and 10. Height AO and sun visibility.
    {
        QV_TRY_ASSIGN(ao_debug, gpu::create_sampler(d, gpu::clamped_sampler("terrain.ao_debug.sampler",
                                                                            WGPUFilterMode_Nearest)));
        ao_debug_sampler = std::move(ao_debug);
        // One texel value serves the height AO, sun visibility and AO debug fallbacks. As a factor
        // on light, 1.0 leaves the result unchanged, whereas an unwritten texture would read 0.
        const auto one = f32_bytes(1.0f);
        QV_TRY_ASSIGN(ao_fallback, small_texture(d, q, gpu::texture_2d("terrain.height_ao_fallback", 1, 1,
                                                                       WGPUTextureFormat_R32Float, kSampledCopyDst),
                                                 one));
        height_ao_fallback = std::move(ao_fallback);
        QV_TRY_ASSIGN(ao_sampler, gpu::create_sampler(d, gpu::clamped_sampler("terrain.height_ao.sampler",
                                                                              WGPUFilterMode_Nearest)));
        height_ao_sampler = std::move(ao_sampler);
        QV_TRY_ASSIGN(sv_fallback, small_texture(d, q, gpu::texture_2d("terrain.sun_vis_fallback", 1, 1,
                                                                       WGPUTextureFormat_R32Float, kSampledCopyDst),
                                                 one));
        sun_vis_fallback = std::move(sv_fallback);
        QV_TRY_ASSIGN(sv_sampler, gpu::create_sampler(d, gpu::clamped_sampler("terrain.sun_vis.sampler",
                                                                              WGPUFilterMode_Nearest)));
        sun_vis_sampler = std::move(sv_sampler);
        // The default-constructed records give the kernels defined parameters from the start; both
        // buffers can be overwritten later.
        const HeightAoParams ao_params;
        QV_TRY_ASSIGN(ao_kernel, heightfield_kernel(d, "height_ao", "heightfield_ao.wgsl", shaders::kHeightAoPath,
                                                    gpu::bytes_of(ao_params)));
        height_ao = std::move(ao_kernel);
        const SunVisibilityParams sv_params;
        QV_TRY_ASSIGN(sv_kernel, heightfield_kernel(d, "sun_vis", "heightfield_sun_vis.wgsl",
                                                    shaders::kSunVisibilityPath, gpu::bytes_of(sv_params)));
        sun_visibility = std::move(sv_kernel);
        QV_TRY_ASSIGN(debug_fallback, small_texture(d, q, gpu::texture_2d("terrain.ao_debug_fallback", 1, 1,
                                                                          WGPUTextureFormat_R32Float, kSampledCopyDst),
                                                    one));
        ao_debug_fallback = std::move(debug_fallback);
    }

    // 11 was the light list (made before the scene). 12. Shadow and atmosphere layouts.
    QV_TRY_ASSIGN(shadow, create_layout(d, shadow_layout_spec()));
    // This layout is needed three times further down: as one of the terrain pipeline groups, by
    // the scatter renderer and by the no-op shadow bind group.
    shadow_layout = std::move(shadow);
    QV_TRY_ASSIGN(atmosphere, create_layout(d, atmosphere_layout_spec()));
    atmosphere_layout = std::move(atmosphere);

    // 13. Fog record.
    {
        const FogRecord fog = default_fog_record();
        QV_TRY_ASSIGN(buffer, buffer_with(d, "terrain.fog.uniform_buffer", gpu::bytes_of(fog),
                                          WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        fog_uniforms = std::move(buffer);
    }

    // 14. Water reflection.
    {
        QV_TRY_ASSIGN(layout, create_layout(d, water_reflection_layout_spec()));
        water_reflection_layout = std::move(layout);
        const WaterReflectionRecord record = default_water_reflection_record();
        QV_TRY_ASSIGN(buffer, buffer_with(d, "terrain.water_reflection.uniform_buffer", gpu::bytes_of(record),
                                          WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        water_reflection_uniforms = std::move(buffer);
        // Uses the scene's colour format because the reflection pipeline of step 20 is built for
        // it, and a pipeline's target format must equal that of the attachment it draws to.
        QV_TRY_ASSIGN(texture, small_texture(d, q,
                                             gpu::texture_2d("terrain.water_reflection.texture", water_reflection_size,
                                                             water_reflection_size, color_format_,
                                                             WGPUTextureUsage_TextureBinding |
                                                                 WGPUTextureUsage_RenderAttachment),
                                             {}));
        water_reflection_texture = std::move(texture);
        // Has the same size as the colour target, as attachments of one pass must. The usage
        // allows rendering only, so this depth cannot be sampled.
        QV_TRY_ASSIGN(depth, small_texture(d, q,
                                           gpu::texture_2d("terrain.water_reflection.depth", water_reflection_size,
                                                           water_reflection_size, WGPUTextureFormat_Depth32Float,
                                                           WGPUTextureUsage_RenderAttachment),
                                           {}));
        water_reflection_depth = std::move(depth);
        QV_TRY_ASSIGN(sampler, switched_sampler(d, linear_spec("terrain.water_reflection.sampler",
                                                               WGPUMipmapFilterMode_Nearest)));
        water_reflection_sampler = std::move(sampler);
        // The length has to follow the colour format: four 16-bit channels take 8 bytes, four
        // 8-bit channels take 4. small_texture derives its row pitch from it.
        const std::vector<std::uint8_t> zero(color_format_ == WGPUTextureFormat_RGBA16Float ? 8 : 4, 0);
        QV_TRY_ASSIGN(fallback, small_texture(d, q, gpu::texture_2d("terrain.water_reflection.fallback", 1, 1,
                                                                    color_format_, kSampledCopyDst),
                                              zero));
        water_reflection_fallback = std::move(fallback);
    }

    // 15. Material-layer and geometry-resolve layouts.
    {
        // The count must agree with the one create passed to the limits check, or the layout could
        // ask for more textures than were checked for.
        const LayoutSpec spec = material_layer_layout_spec(bindless_ ? kAtlasFallbackCountWithBc : 0);
        if (bindless_) {
            // In bindless mode entry 8 becomes an array of textures, which needs the array-aware
            // layout call; without bindless support the same spec function is given 0 and yields
            // an ordinary layout.
            const std::array<gpu::LayoutArray, 1> arrays = {{{8, kAtlasFallbackCountWithBc}}};
            QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout_with_arrays(d, spec.label, spec.entries, arrays));
            material_layer_layout = std::move(layout);
        } else {
            QV_TRY_ASSIGN(layout, create_layout(d, spec));
            material_layer_layout = std::move(layout);
        }
        QV_TRY_ASSIGN(geometry, create_layout(d, geometry_resolve_layout_spec()));
        geometry_resolve_layout = std::move(geometry);
    }

    // 16. Material-layer record.
    {
        const MaterialLayerRecord record = default_material_layer_record();
        QV_TRY_ASSIGN(buffer, buffer_with(d, "terrain.material_layer.uniform_buffer", gpu::bytes_of(record),
                                          WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        material_layer_uniforms = std::move(buffer);
    }

    // 17 and 18. Material virtual-texture fallbacks.
    {
        QV_TRY_ASSIGN(atlases, create_vt_atlas_fallbacks(d, q, gpu::device_has_feature(d, WGPUFeatureName_TextureCompressionBC)));
        // The loop below appends, so the list is emptied first and ends up with exactly the
        // atlases just made, in their original order.
        vt_atlas_fallbacks.clear();
        for (VtAtlasFallback& atlas : atlases)
            vt_atlas_fallbacks.push_back({share(std::move(atlas.texture)), std::move(atlas.view)});
        const std::array<std::uint8_t, 16> zero{};
        gpu::TextureSpec table = gpu::texture_2d_array("vt_page_table_fallback", 1, 1, 4, WGPUTextureFormat_RGBA32Float,
                                                       kSampledCopyDst);
        QV_TRY_ASSIGN(page_table, resources::tracked_create_texture(d, table));
        // An RGBA32Float texel takes 16 bytes, and 4 layers of one texel make 4 x 16 = 64. With
        // one row per image, each layer starts 16 bytes after the last.
        const std::array<std::uint8_t, 64> zeros{};
        gpu::write_texture(q, {.texture = page_table.texture()}, zeros, {.bytes_per_row = 16, .rows_per_image = 1},
                           table.size);
        QV_TRY_ASSIGN(page_view, page_table.create_view(gpu::view_2d_array("vt_page_table_fallback_view")));
        vt_page_table_fallback = {share(std::move(page_table)), std::move(page_view)};
        (void)zero;
        // This buffer and the colour buffer after it are created without contents, so they read as
        // zeros until the first write.
        QV_TRY_ASSIGN(vt_uniform_buffer, empty_buffer(d, "vt_uniforms", 160, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        vt_uniforms = std::move(vt_uniform_buffer);
        QV_TRY_ASSIGN(colors, empty_buffer(d, "vt_fallback_colors", 256, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        vt_fallback_colors = std::move(colors);
        const std::array<std::uint8_t, 16> sixteen_zeros{};
        QV_TRY_ASSIGN(feedback, buffer_with(d, "vt_feedback_fallback", sixteen_zeros, WGPUBufferUsage_Storage));
        vt_feedback_fallback = std::move(feedback);
        // CopySrc lets the counters be copied out to a buffer the CPU can read, and CopyDst lets
        // them be set back to zero; the storage usage alone would allow neither.
        QV_TRY_ASSIGN(counters, buffer_with(d, "terrain.vt.frame_counters", sixteen_zeros,
                                            WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc));
        vt_frame_counters = std::move(counters);
        // Linear within a level but nearest between levels, so a sample never mixes texels of two
        // mip levels.
        QV_TRY_ASSIGN(atlas_sampler, switched_sampler(d, linear_spec("vt_atlas_sampler", WGPUMipmapFilterMode_Nearest)));
        vt_atlas_sampler = std::move(atlas_sampler);
    }

    // 19. Probes.
    {
        const auto grid = disabled_probe_grid();
        QV_TRY_ASSIGN(grid_buffer, buffer_with(d, "terrain.probes.grid_uniform_buffer", gpu::bytes_of(grid),
                                               WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        probe_grid_uniforms = std::move(grid_buffer);
        const auto reflection_grid = disabled_reflection_probe_grid();
        QV_TRY_ASSIGN(reflection_buffer,
                      buffer_with(d, "terrain.reflection_probes.grid_uniform_buffer", gpu::bytes_of(reflection_grid),
                                  WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        reflection_probe_grid_uniforms = std::move(reflection_buffer);
        // A storage binding may not be empty, so 144 zero bytes are kept in place even while the
        // grid is disabled.
        const std::array<std::uint8_t, 144> record{};
        QV_TRY_ASSIGN(records, buffer_with(d, "terrain.probes.ssbo", record,
                                           WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));
        probe_records = std::move(records);
        QV_TRY_ASSIGN(sampler, switched_sampler(d, linear_spec("terrain.reflection_probes.sampler",
                                                               WGPUMipmapFilterMode_Linear)));
        reflection_probe_sampler = std::move(sampler);
        gpu::TextureSpec spec = gpu::texture_2d_array("terrain.reflection_probes.fallback_texture", 1, 1, 6,
                                                      WGPUTextureFormat_RGBA16Float, kSampledCopyDst);
        QV_TRY_ASSIGN(texture, resources::tracked_create_texture(d, spec));
        // Six layers of one RGBA16Float texel: 6 x 8 = 48 bytes. Six is also the number of faces
        // of a cube.
        const std::array<std::uint8_t, 48> zeros{};
        gpu::write_texture(q, {.texture = texture.texture()}, zeros, {.bytes_per_row = 8, .rows_per_image = 1}, spec.size);
        QV_TRY_ASSIGN(fallback_view, texture.create_view(gpu::view_2d_array("terrain.reflection_probes.fallback_view")));
        // The active view starts out on the fallback texture, so there is something valid to bind
        // from the beginning. Being a separate view, it can be replaced later while the fallback
        // view stays available.
        QV_TRY_ASSIGN(active_view, texture.create_view(gpu::view_2d_array("terrain.reflection_probes.active_view")));
        reflection_probe_fallback = share(std::move(texture));
        reflection_probe_fallback_view = std::move(fallback_view);
        reflection_probe_active_view = std::move(active_view);
    }

    // 20. Terrain pipelines (one sample) and the blits.
    {
        // Holds pointers to the scene's layouts, all of which have been filled by the earlier
        // steps; this is the first place where the full set is needed.
        const TerrainGroupLayouts layouts = group_layouts();
        QV_TRY_ASSIGN(cached, create_render_pipeline(d, layouts, color_format_, 1));
        // Built with the same settings as the cached one but kept apart:
        // ensure_pipeline_sample_count may replace the cached pipeline with a multisampled one,
        // while the reflection target stays at one sample and needs a pipeline to match.
        QV_TRY_ASSIGN(reflection, create_render_pipeline(d, layouts, color_format_, 1));
        // The three empty slots are the clipmap and visibility pipelines, which are made on first
        // demand. The closing 1 must equal the sample count used for the pipeline just built,
        // since later calls compare against it to decide on a rebuild.
        pipeline_cache = PipelineCache{std::move(cached), std::nullopt, std::nullopt, std::nullopt, 1};
        water_reflection_pipeline = std::move(reflection);
        QV_TRY_ASSIGN(colour_blit, create_blit_pipeline(d, blit_layout, color_format_));
        // Targets RGBA16Float whatever the scene's colour format is. In deterministic mode both
        // blits have the same target format.
        QV_TRY_ASSIGN(colour_blit_hdr, create_blit_pipeline(d, blit_layout, WGPUTextureFormat_RGBA16Float));
        QV_TRY_ASSIGN(depth_blit, create_depth_blit_pipeline(d, background_blit_layout, color_format_));
        QV_TRY_ASSIGN(voduza_blit, create_voduza_depth_blit_pipeline(d, background_blit_layout, color_format_, 1));
        QV_TRY_ASSIGN(normal_blit, create_normal_blit_pipeline(d, blit_layout, WGPUTextureFormat_RGBA16Float));
        blit_pipeline = std::move(colour_blit);
        blit_pipeline_rgba16f = std::move(colour_blit_hdr);
        depth_blit_pipeline = std::move(depth_blit);
        voduza_depth_blit_pipeline = std::move(voduza_blit);
        normal_blit_pipeline = std::move(normal_blit);
    }

    // 21. Offline accumulation.
    QV_TRY_ASSIGN(offline_resources, create_offline_compute_resources(d));
    offline = std::move(offline_resources);

    // 22. Scatter: the same renderer as the pass makes for other sample
    // counts (scatter_pass.hpp).
    QV_TRY_ASSIGN(scatter, create_scatter_renderer(d, {color_format_, &shadow_layout}, 1));
    scatter_renderer.emplace(std::move(scatter));

    // 23. Shadows.
    {
        QV_TRY_ASSIGN(noop, create_noop_shadow(d, q, shadow_layout));
        noop_shadow.emplace(std::move(noop));
        // Read once, while the scene is built; the value also goes into the cascade settings
        // below, so a later change of the environment does not reach this scene.
        shadow_debug_mode = shadows::parse_shadow_debug_env();
        if (shadow_debug_mode != 0) {
            log::record(log::Level::Info, kShadowLogTarget, [&] {
                return "Shadow debug mode enabled: " + std::to_string(shadow_debug_mode) +
                       " (QUARVEX_TERRAIN_SHADOW_DEBUG)";
            });
        }
        // Four cascades of 2048 x 2048 come to 16,777,216 shadow texels, and doubling the map size
        // would make that four times as many. The biases set here are separate from the rasteriser
        // bias in create_shadow_depth_pipeline, so the two add to each other's effect and should
        // be tuned together.
        shadows::CsmConfig config;
        config.cascade_splits = {};
        config.cascade_count = 4;
        config.shadow_map_size = 2048;
        config.max_shadow_distance = 3000.0f;
        config.pcf_kernel_size = 3;
        config.depth_bias = 0.0005f;
        config.slope_bias = 0.001f;
        config.peter_panning_offset = 0.0002f;
        // EVSM warps a depth d to exp(5.5 x d) and keeps the square as well. At d = 1 these are
        // about 245 and 59,874, which still fits under a half float's maximum of 65,504; an
        // exponent of 5.6 would already give a square near 73,130 and overflow in that format.
        config.evsm_positive_exp = 5.5f;
        config.evsm_negative_exp = 5.5f;
        config.debug_mode = shadow_debug_mode;
        config.depth_clip_factor = 1.0f;
        config.cascade_blend_range = 0.1f;
        config.enable_evsm = true;
        // Unclipped depth is an optional device feature, so leaving it off lets the scene work on
        // devices without it.
        config.enable_unclipped_depth = false;
        config.stabilize_cascades = true;
        QV_TRY_ASSIGN(renderer, shadows::CsmRenderer::create(d, config));
        csm.emplace(std::move(renderer));
        QV_TRY_ASSIGN(depth_layout, create_shadow_depth_bind_group_layout(d));
        shadow_depth_layout = std::move(depth_layout);
        // Takes the member and not the local, which has just been moved from.
        QV_TRY_ASSIGN(depth_pipeline, create_shadow_depth_pipeline(d, shadow_depth_layout));
        shadow_depth_pipeline = std::move(depth_pipeline);
    }

    // 24. The globe background placeholder: layout, uniforms, a 1 x 1
    // earth texture, its sampler and the group.
    {
        constexpr WGPUShaderStage kF = WGPUShaderStage_Fragment;
        // The texture is filterable float and the sampler is filtering, which the linear earth
        // sampler requires. All three bindings are visible to the fragment stage only.
        QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout(
                                  d, "ridev.globe.background.layout",
                                  {gpu::buffer_layout_entry(0, kF, WGPUBufferBindingType_Uniform),
                                   gpu::texture_layout_entry(1, kF, WGPUTextureSampleType_Float,
                                                             WGPUTextureViewDimension_2D),
                                   gpu::sampler_layout_entry(2, kF, WGPUSamplerBindingType_Filtering)}));
        ridev_globe_layout = std::move(layout);
        // Starts as zeros. The bind group refers to the buffer and not to its contents, so later
        // writes take effect without a new group.
        QV_TRY_ASSIGN(uniforms, empty_buffer(d, "ridev.globe.background.uniform", 208,
                                             WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
        ridev_globe_uniforms = std::move(uniforms);
        QV_TRY_ASSIGN(earth, small_texture(d, q, gpu::texture_2d("ridev.globe.earth", 1, 1, WGPUTextureFormat_RGBA8Unorm,
                                                                 kSampledCopyDst),
                                           rgba8(9, 24, 31, 255)));
        ridev_earth = std::move(earth);
        // The earth sampler filters linearly in every mode.
        gpu::SamplerSpec earth_spec = linear_spec("ridev.globe.earth-sampler", WGPUMipmapFilterMode_Nearest);
        // Only the horizontal axis wraps, as longitude does: u = 1.02 samples at 0.02, while v =
        // 1.02 stays on the edge row.
        earth_spec.address_u = WGPUAddressMode_Repeat;
        QV_TRY_ASSIGN(earth_sampler, gpu::create_sampler(d, earth_spec));
        ridev_earth_sampler = std::move(earth_sampler);
        // A bind group is tied to the views it was made with, so replacing the 1 x 1 earth texture
        // also means making a new group; a new ridev_earth alone would change nothing on screen.
        QV_TRY_ASSIGN(group, gpu::create_bind_group(d, "ridev.globe.background.bind_group", ridev_globe_layout,
                                                    {gpu::buffer_entry(0, ridev_globe_uniforms->buffer()),
                                                     gpu::view_entry(1, ridev_earth.view),
                                                     gpu::sampler_entry(2, ridev_earth_sampler)}));
        ridev_globe_bind_group = std::move(group);
    }

    // 25. Ledger registrations of the scene's own small images.
    const std::pair<std::array<std::uint32_t, 2>, WGPUTextureFormat> bookings[] = {
        {{1, 1}, WGPUTextureFormat_RGBA8Unorm},
        {{256, 1}, WGPUTextureFormat_R32Float},
        {{1, 1}, WGPUTextureFormat_R8Unorm},
        {{1, 1}, WGPUTextureFormat_R32Float},
        {{water_reflection_size, water_reflection_size}, color_format_},
        {{water_reflection_size, water_reflection_size}, WGPUTextureFormat_Depth32Float},
        {{1, 1}, WGPUTextureFormat_RGBA8UnormSrgb},
        {{1, 1}, WGPUTextureFormat_RGBA32Float},
        {{1, 1}, WGPUTextureFormat_RGBA16Float},
    };
    // A row is width and height followed by the format: {256, 1} has the size of the 256-entry
    // height curve. The water rows read water_reflection_size, so they follow the real targets if
    // that size changes.
    for (const auto& [extent, format] : bookings)
        registrations.push_back(resources::register_texture(extent[0], extent[1], format));

    // 26. The empty material virtual texture.
    material_vt = TerrainMaterialVT{};
    (void)deterministic;
    return {};
}

// Brings the cached pipelines in line with the pass about to be drawn, since a pipeline and its
// attachments must have the same sample count. Going from 1 to 4 samples rebuilds main, empties
// the other three slots and builds a clipmap pipeline if one is wanted; going back to 1 does the
// same and allows the visibility pair again. Repeated calls with equal arguments create nothing
// new.
Result<void> TerrainScene::ensure_pipeline_sample_count(std::uint32_t sample_count, bool clipmap_wanted) {
    // Held until the method returns, so the check and the replacement are one step to other
    // threads that take the same lock.
    util::EngineLock cache_lock(pipeline_mutex);
    if (pipeline_cache.sample_count != sample_count) {
        // Taken while the pipeline lock is held. Code that needs both must lock them in this
        // order, otherwise two threads could wait for each other.
        util::EngineLock light_lock(light_buffer_mutex);
        // The new pipeline is made before the cache is touched. If that fails, the old pipelines
        // and the old sample count remain and still match each other.
        QV_TRY_ASSIGN(main, create_render_pipeline(device_, group_layouts(), color_format_, sample_count));
        pipeline_cache.main = std::move(main);
        // Emptied, not rebuilt: these belong to the old sample count, and the code below makes
        // them again only when the clipmap is wanted.
        pipeline_cache.clipmap.reset();
        pipeline_cache.visibility_write.reset();
        pipeline_cache.visibility_resolve.reset();
        pipeline_cache.sample_count = sample_count;
    }
    if (!clipmap_wanted) return {};
    // Tests the slot and not a change of count, so the pipeline is also made when the clipmap is
    // first asked for at an unchanged count, or after an earlier attempt failed.
    if (!pipeline_cache.clipmap) {
        QV_TRY_ASSIGN(clipmap, create_clipmap_pipeline(device_, group_layouts(), color_format_,
                                                       pipeline_cache.sample_count));
        pipeline_cache.clipmap = std::move(clipmap);
    }
    // The visibility pair exists for one sample only. Looking at the write slot is enough, because
    // both slots are filled together and emptied together.
    if (sample_count == 1 && !pipeline_cache.visibility_write) {
        QV_TRY_ASSIGN(write, create_clipmap_visibility_write_pipeline(device_, main_layout));
        QV_TRY_ASSIGN(resolve, create_clipmap_visibility_resolve_pipeline(device_, group_layouts(),
                                                                          geometry_resolve_layout, color_format_));
        // Stored only after both were created. If the resolve pipeline fails, the write pipeline
        // is dropped with it, and the next call tries the pair again.
        pipeline_cache.visibility_write = std::move(write);
        pipeline_cache.visibility_resolve = std::move(resolve);
    }
    return {};
}

}  // namespace qv::terrain_renderer
