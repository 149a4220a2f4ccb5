/*
 * Builds the basic terrain pipeline and supplies the pieces a frame is recorded from: depth and
 * colour targets, the uniform block, the raster overlay group and the main pass. Creation goes
 * from shader module to bind group layouts to pipeline, and the group numbers fixed there are the
 * ones the main pass binds. Within a frame the uniforms and, on the basic path, the overlay group
 * must be ready before the main pass is recorded, since that pass only reads them. These steps
 * dereference the loaded terrain without checking, so callers must make sure there is one. The
 * depth and fallback textures are made on demand and kept between frames.
 */
#include "viewer/terrain/gpu/terrain_scene.hpp"

#include <array>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "viewer/terrain/terrain_grid.hpp"
#include "viewer/terrain/terrain_uniforms.hpp"

namespace qv::viewer::terrain {

namespace {

constexpr std::string_view kShaderPath = "src/shaders/viewer/terrain_viewer.wgsl";
// The layout entry and the buffer both use this size, and the four floats prepare_basic_overlay
// writes have to fill it exactly: 4 * 4 bytes.
constexpr std::uint64_t kOverlayParamsSize = 16;  // one vec4<f32>

}  // namespace

// Members are initialised in declaration order, so the view is taken from the member texture after
// the move, not from the emptied parameter. Declaring the view before the texture would break
// this. The sampler and the bind group start empty and must be filled in before the terrain is
// drawn.
ViewerTerrainData::ViewerTerrainData(TerrainValues values, gpu::resources::TrackedTexture heightmap,
                                     gpu::resources::TrackedBuffer vertices, gpu::resources::TrackedBuffer indices,
                                     gpu::resources::TrackedBuffer uniforms)
    : TerrainValues(std::move(values)),
      heightmap_texture(std::move(heightmap)),
      heightmap_view(heightmap_texture.create_view()),
      vertex_buffer(std::move(vertices)),
      index_buffer(std::move(indices)),
      uniform_buffer(std::move(uniforms)) {}

gpu::RenderPipelineSpec terrain_grid_pipeline_spec(std::string label, gpu::PipelineLayout layout,
                                                    const gpu::ShaderModule& module, WGPUTextureFormat color_format) {
    gpu::RenderPipelineSpec spec;
    spec.label = std::move(label);
    spec.layout = std::move(layout);
    spec.vertex = {module, "vs_main", {}};
    // Each vertex is two pairs of floats: bytes 0 to 7 feed shader location 0 and bytes 8 to 15
    // feed location 1. The grid builder, the stride and the shared vertex shader must agree on
    // this.
    spec.vertex_buffers = {gpu::VertexBufferLayout{kGridVertexBytes,
                                                   WGPUVertexStepMode_Vertex,
                                                   {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Float32x2, 8, 1}}}};
    spec.fragment = gpu::ShaderStage{module, "fs_main", {}};
    spec.targets = {gpu::ColorTarget{color_format, std::nullopt, WGPUColorWriteMask_All}};
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    spec.front_face = WGPUFrontFace_CCW;
    // Triangles that run clockwise on screen are dropped, so the winding of the grid's indices
    // decides from which side the terrain can be seen. Reversing it would make the surface vanish
    // from above.
    spec.cull = WGPUCullMode_Back;
    spec.depth_stencil = gpu::DepthStencilState{};  // Depth32Float, Less, writes on
    return spec;
}

Result<ViewerTerrainScene> ViewerTerrainScene::create(gpu::Device device, gpu::Queue queue,
                                                      WGPUTextureFormat color_format, gpu::Backend backend) {
    ViewerTerrainScene scene(std::move(device), std::move(queue), color_format, backend);
    // The device parameter has been moved into the scene, so the rest of the function must use
    // this reference. Everything made below belongs to the local scene or to local results, and an
    // early return releases it all.
    const gpu::Device& d = scene.device_;
    // The three texts become a single module, because the pipeline description takes both entry
    // points, vs_main and fs_main, from the same one.
    const std::array<shaders::ShaderPart, 3> parts = {
        shaders::ShaderPart{kTerrainGridVertexPath, shaders::required_text(kTerrainGridVertexPath)},
        shaders::ShaderPart{kTerrainViewModesPath, shaders::required_text(kTerrainViewModesPath)},
        shaders::ShaderPart{kShaderPath, shaders::required_text(kShaderPath), true},
    };
    auto shader =
        gpu::resources::shader_registry::create_labeled_shader_module(d, "terrain_viewer.shader", shaders::assemble_parts(parts));
    if (!shader) return unexpected(std::move(shader).error());

    const auto both = static_cast<WGPUShaderStage>(WGPUShaderStage_Vertex | WGPUShaderStage_Fragment);
    // The heightmap is R32Float, which WebGPU does not filter without an optional feature. It is
    // therefore declared unfilterable and paired with a non-filtering sampler; a filtering sampler
    // here would fail validation. Giving the uniform block's size as the minimum makes a buffer
    // that is too small fail when it is bound.
    auto layout = gpu::create_bind_group_layout(
        d, "terrain_viewer.bind_group_layout",
        {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform, sizeof(TerrainUniforms)),
         gpu::texture_layout_entry(1, both, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Vertex, WGPUSamplerBindingType_NonFiltering)});
    if (!layout) return unexpected(std::move(layout).error());
    scene.bind_group_layout_ = std::move(*layout);
    // Unlike the heightmap, the overlay composite is declared filterable and may be sampled with
    // interpolation. Only the fragment stage sees this group, so the vertex stage cannot read
    // overlays.
    auto overlay_layout = gpu::create_bind_group_layout(
        d, "terrain_viewer.overlay_bind_group_layout",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(2, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform, kOverlayParamsSize)});
    if (!overlay_layout) return unexpected(std::move(overlay_layout).error());
    scene.overlay_group_layout_ = std::move(*overlay_layout);
    // The order sets the group numbers: the terrain's is group 0 and the overlay's is group 1, as
    // record_main_pass binds them.
    auto pipeline_layout = gpu::create_pipeline_layout(d, "terrain_viewer.pipeline_layout",
                                                       {&scene.bind_group_layout_, &scene.overlay_group_layout_});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());

    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(
        d, terrain_grid_pipeline_spec("terrain_viewer.pipeline", std::move(*pipeline_layout), shader->module,
                                      color_format));
    if (!pipeline) return unexpected(std::move(pipeline).error());
    scene.pipeline_ = std::move(*pipeline);
    return scene;
}

std::optional<std::string> ViewerTerrainScene::get_params() const {
    if (!terrain_) return std::nullopt;
    return terrain_params_text(*terrain_);
}

// Both the new texture and its view exist before any member changes, so a failure leaves the old
// texture, view and size still matching. A call at 1280 x 720 after one at the same size does
// nothing, while 1280 x 721 replaces all of them.
Result<void> ViewerTerrainScene::ensure_depth(std::uint32_t width, std::uint32_t height) {
    if (depth_texture_ && width == depth_width_ && height == depth_height_) return {};
    auto texture = gpu::resources::tracked_create_texture(
        device_, gpu::texture_2d("terrain_viewer.depth", width, height, WGPUTextureFormat_Depth32Float,
                                 static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                               WGPUTextureUsage_TextureBinding)));
    if (!texture) return unexpected(std::move(texture).error());
    auto view = texture->create_view(gpu::view_2d("terrain_viewer.depth_view"));
    if (!view) return unexpected(std::move(view).error());
    depth_view_ = std::move(*view);
    depth_texture_ = std::move(*texture);
    depth_width_ = width;
    depth_height_ = height;
    return {};
}

Result<void> ViewerTerrainScene::ensure_fallback_texture() {
    if (fallback_texture_) return {};
    auto texture = gpu::resources::tracked_create_texture(
        device_, gpu::texture_2d("terrain_viewer.fallback_texture", 1, 1, WGPUTextureFormat_R32Float,
                                 static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding |
                                                               WGPUTextureUsage_CopyDst)));
    if (!texture) return unexpected(std::move(texture).error());
    const float one = 1.0f;
    // One texel of one float makes a row of 4 bytes. The write copies the data during the call, so
    // the local value may go out of scope afterwards.
    gpu::write_texture(queue_, {texture->texture()}, gpu::bytes_of(one), {0, 4, 1}, {1, 1, 1});
    fallback_view_ = texture->create_view();
    // The texture is stored last because its presence is what the check at the top tests; once it
    // is set, the view is already there.
    fallback_texture_ = std::move(*texture);
    return {};
}

Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> ViewerTerrainScene::create_snapshot_color_target(
    const gpu::Device& device, std::string_view label, WGPUTextureFormat color_format, std::uint32_t width,
    std::uint32_t height) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::string(label), width, height, color_format,
                                static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                              WGPUTextureUsage_TextureBinding |
                                                              WGPUTextureUsage_CopySrc)));
    if (!texture) return unexpected(std::move(texture).error());
    // The view has to be made before the texture is moved into the pair, as the result no longer
    // holds it afterwards.
    gpu::TextureView view = texture->create_view();
    return std::pair<gpu::resources::TrackedTexture, gpu::TextureView>(std::move(*texture), std::move(view));
}

bool ViewerTerrainScene::take_taa_history_reset() { return std::exchange(taa_history_reset_, false); }

void ViewerTerrainScene::write_frame_uniforms(const foundation::math::Mat4& view_proj, const camera::FrameCamera& camera) {
    // The terrain has one uniform buffer for both kinds of frame, so each frame must write its own
    // values before it is submitted. The view block is filled in separately because it comes from
    // the scene's settings, not the terrain's values.
    TerrainUniforms u = frame_terrain_uniforms(*terrain_, view_proj, camera.anchor.origin);
    u.view_block = frame_view_block(camera);
    gpu::write_value(queue_, terrain_->uniform_buffer.buffer(), u);
}

TerrainViewBlock ViewerTerrainScene::frame_view_block(const camera::FrameCamera& camera) const {
    // Measured from the same anchor as the uniforms and subtracted before narrowing, so that small
    // camera movements survive at large map coordinates.
    const foundation::math::Vec3 eye{static_cast<float>(camera.eye[0] - camera.anchor.origin[0]),
                         static_cast<float>(camera.eye[1] - camera.anchor.origin[1]),
                         static_cast<float>(camera.eye[2] - camera.anchor.origin[2])};
    return terrain_view_block(view_settings_, camera.view_matrix(), eye, camera.znear, camera.zfar);
}

void ViewerTerrainScene::note_screen_view_projection(const foundation::math::Mat4& view_proj) {
    // The comparison allows no tolerance. For frames with projections A, A, B the first sets the
    // flag because nothing came before it, the second leaves it as it is and the third sets it
    // again. It is only ever raised here, so a change stays pending over later unchanged frames
    // until take_taa_history_reset reads it.
    if (!last_view_proj_ || !(*last_view_proj_ == view_proj)) taa_history_reset_ = true;
    last_view_proj_ = view_proj;
}

Result<void> ViewerTerrainScene::prepare_basic_overlay() {
    auto stack = ensure_overlay_stack();
    QV_TRY(stack);
    // The composite is built at the terrain's own width and height, not the window's, and only
    // when the stack reports a change.
    if ((*stack)->dirty()) QV_TRY((*stack)->build_composite(terrain_->width, terrain_->height));
    // The bind group below always needs a view at binding 0 and dereferences it, even when no
    // layer is shown. The fallback fills that place, so this step must come before the group is
    // made.
    if (!(*stack)->composite_view()) QV_TRY((*stack)->ensure_fallback_composite());
    if (!basic_overlay_params_) {
        auto buffer = gpu::resources::tracked_create_buffer(
            device_, gpu::uniform_buffer("terrain_viewer.overlay_params", kOverlayParamsSize));
        QV_TRY(buffer);
        basic_overlay_params_.emplace(std::move(*buffer));
    }
    // The switches are sent as floats because WGSL uniform blocks cannot hold bools. Overlays on
    // at opacity 0.5 and not solid give (1, 0.5, 0, 0); the third value is a constant zero.
    const std::array<float, 4> params{pbr_config_.overlays_enabled ? 1.0f : 0.0f, pbr_config_.global_overlay_opacity,
                                      0.0f, pbr_config_.overlay_solid ? 1.0f : 0.0f};
    gpu::write_value(queue_, basic_overlay_params_->buffer(), params);
    // Made anew on every call because a rebuilt composite may come with a new view, and a bind
    // group keeps the one it was created with. The member is replaced only on success, so a
    // failure leaves the previous group in place.
    auto group = gpu::create_bind_group(device_, "terrain_viewer.overlay_bind_group", overlay_group_layout_,
                                        {gpu::view_entry(0, *(*stack)->composite_view()),
                                         gpu::sampler_entry(1, (*stack)->sampler()),
                                         gpu::buffer_entry(2, basic_overlay_params_->buffer())});
    QV_TRY(group);
    basic_overlay_group_ = std::move(*group);
    return {};
}

void ViewerTerrainScene::record_main_pass(const gpu::CommandEncoder& encoder, std::string_view label,
                                          const gpu::TextureView& color, const gpu::TextureView& depth) const {
    const auto& bg = terrain_->background;
    gpu::RenderPassSpec spec;
    spec.label = std::string(label);
    // Colour starts from the terrain's background with alpha fixed at 1, so pixels the grid does
    // not cover come out opaque. The scatter pass later loads this colour and the depth, so both
    // have to outlast this pass.
    spec.colors = {gpu::ColorAttachment{color, {}, WGPULoadOp_Clear, WGPUStoreOp_Store, {bg[0], bg[1], bg[2], 1.0}, {}}};
    spec.depth = gpu::DepthAttachment{depth};
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    // The flag is settled before the pass begins, by the frame's PBR preparation. The PBR pipeline
    // gets a single group, while the basic one needs both of its groups set or the draw is
    // invalid, which is why prepare_basic_overlay must have succeeded. Both pipelines share one
    // vertex layout, so the buffers below serve either.
    if (pbr_.draw_pbr) {
        pass.set_pipeline(pbr_.pipeline);
        pass.set_bind_group(0, pbr_.bind_group);
    } else {
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, terrain_->bind_group);
        pass.set_bind_group(1, basic_overlay_group_);
    }
    pass.set_vertex_buffer(0, terrain_->vertex_buffer.buffer());
    // Indices are 32 bits wide; 16 bits could address only 65,536 vertices, a grid of 256 x 256.
    // The format must match what the index buffer was filled with.
    pass.set_index_buffer(terrain_->index_buffer.buffer(), WGPUIndexFormat_Uint32);
    pass.draw_indexed(terrain_->index_count);
    pass.end();
}

}  // namespace qv::viewer::terrain
