/*
 * Turns a solve descriptor into uniform blocks, buffers and textures, then wires them into bind
 * groups whose binding numbers follow the layouts in InversePipelines. The free functions are host
 * arithmetic with no device calls; InverseSceneGpu::create uploads their results and also keeps a
 * copy of each block in the scene. Resources are made first as locals, moved into the scene, and
 * only then viewed and bound, because the groups are built from the scene's own members. The
 * G-buffer dispatch comes last since it needs finished groups. A failing step returns its error at
 * once, and the locals made so far are released on the way out.
 */
#include "trace/inverse/scene_gpu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "trace/hybrid/terrain_reference_uniforms.hpp"

// Declares `name` as the value of a result, or returns its error.
#define QV_INVERSE_MAKE(name, expression)                                     \
    auto name##_made = (expression);                                          \
    if (!name##_made.ok()) return unexpected(std::move(name##_made).error()); \
    auto& name = *name##_made

namespace qv::trace::inverse {

namespace {

// Without CopyDst WebGPU refuses a queue write to the buffer, so blocks made with this usage
// (curvature and hybrid) keep the contents they were created with.
constexpr WGPUBufferUsage kSceneUniform = WGPUBufferUsage_Uniform;
// For blocks that can be rewritten in place. The lighting block depends on it during construction
// already, as it is created empty and filled by a queue write.
constexpr WGPUBufferUsage kSceneUniformCopyDst = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
// CopySrc lets the per-pixel state be copied out, and CopyDst lets it be overwritten from the host
// or another buffer.
constexpr WGPUBufferUsage kScenePerPixel =
    WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
// Goes to the kernels as InvParams::fl[0]; the next constant goes as fl[1].
constexpr float kSceneStructuralWeight = 0.15f;
constexpr float kSceneReservedWeight = 4.0f;

// The buffer is exactly sizeof(T) bytes and takes the host bytes as they lie in memory, so T must
// already have the layout the shader declares.
template <class T>
Result<gpu::resources::TrackedBuffer> scene_buffer_with(const gpu::Device& device, const char* label, const T& value,
                                                   WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer_init(device, {label, gpu::bytes_of(value), usage});
}

// Writes no contents: what a caller reads from it before any write is the zero fill WebGPU
// guarantees.
Result<gpu::resources::TrackedBuffer> scene_zero_buffer(const gpu::Device& device, const char* label, std::uint64_t size,
                                                   WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer(device, {label, size, usage});
}

// A per-pixel buffer of `per_pixel` bytes a pixel; an empty one gets 4.
Result<gpu::resources::TrackedBuffer> scene_pixel_buffer(const gpu::Device& device, const char* label,
                                                    std::uint64_t pixels, std::uint64_t per_pixel) {
    // The floor of 4 bytes matters for an image without pixels, since WebGPU does not accept an
    // empty buffer binding. For 640x480 at 80 bytes the size is 307200 * 80 = 24576000. The
    // product cannot wrap: create refuses pixel counts above the 64-bit maximum divided by 80, and
    // 80 is the largest stride passed here.
    return scene_zero_buffer(device, label, std::max<std::uint64_t>(4, pixels * per_pixel), kScenePerPixel);
}

// One row per AOV. The format has to agree with the storage texture format in the group 3 layout,
// or creating "inv-g3" fails.
struct SceneAovTexture {
    const char* label;
    WGPUTextureFormat format;
    // Adds TextureBinding, so that a shader may also read the texture through a sampled binding.
    bool sampled;
};
// The order is load-bearing: row i becomes aovs[i], then views[5 + i], then binding 1 + i of
// "inv-g3". Depth, row 2, thus ends at views[7] and binding 3. Inserting or swapping rows means
// changing those indices too.
constexpr std::array<SceneAovTexture, 7> kSceneAovTextures{{
    {"inv-aov-albedo", WGPUTextureFormat_RGBA16Float, false},
    {"inv-aov-normal", WGPUTextureFormat_RGBA16Float, true},
    {"inv-aov-depth", WGPUTextureFormat_R32Float, true},
    {"inv-aov-direct", WGPUTextureFormat_RGBA16Float, false},
    {"inv-aov-indirect", WGPUTextureFormat_RGBA16Float, false},
    {"inv-aov-emission", WGPUTextureFormat_RGBA16Float, false},
    {"inv-aov-visibility", WGPUTextureFormat_RGBA8Unorm, false},
}};

Result<gpu::resources::TrackedTexture> scene_texture(const gpu::Device& device, const char* label, std::uint32_t width,
                                                std::uint32_t height, WGPUTextureFormat format, bool sampled) {
    // Every texture made here can be written by a kernel and copied out afterwards; sampling is
    // the optional extra.
    WGPUTextureUsage usage = WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc;
    if (sampled) usage |= WGPUTextureUsage_TextureBinding;
    return gpu::resources::tracked_create_texture(device, gpu::texture_2d(label, width, height, format, usage));
}

}  // namespace

// Raising both inputs to 1 before taking the minimum guarantees at least one slot, and never more
// slots than frames. A tile size of 16 with 4 frames gives 4; a tile size of 2 with 4 frames gives
// 2; zeros give 1.
std::uint32_t inverse_history_slots(std::uint32_t tile_size, std::uint32_t frames) noexcept {
    return std::min(std::max(tile_size, 1u), std::max(frames, 1u));
}

// Fills one block with everything the frames share and copies it, so frames differ only in
// frame_index and aov_flags. Zero frames still yield one block, which create relies on when it
// binds frame 0 for the G-buffer.
std::vector<trace::hybrid::FrameUniforms> inverse_frame_uniforms(const InverseSolveDesc& d) {
    const std::uint32_t frames = std::max(d.frames, 1u);
    const trace::hybrid::CameraBasis basis = trace::hybrid::look_at_basis(d.camera.origin, d.camera.look_at, d.camera.up);
    trace::hybrid::FrameUniforms base;
    base.width = d.width;
    base.height = d.height;
    base.cam_origin = d.camera.origin;
    // The descriptor holds degrees and the block holds radians.
    base.cam_fov_y = d.camera.fov_y * trace::hybrid::kTerrainDegreesToRadians;
    base.cam_right = basis.right;
    base.cam_aspect = static_cast<float>(d.width) / static_cast<float>(d.height);
    base.cam_up = basis.up;
    base.cam_exposure = d.camera.exposure;
    base.cam_forward = basis.forward;
    // The high word is the seed itself and the low word is derived from it, so equal descriptors
    // give equal blocks. The frames share both words; frame_index is what tells their blocks
    // apart.
    base.seed_hi = d.seed;
    base.seed_lo = trace::hybrid::terrain_seed_lo(d.seed);
    base.camera_model = 0;
    // Full size equal to the image size, together with a sensor rectangle from 0 to 1, describes
    // an uncropped view.
    base.full_width = d.width;
    base.full_height = d.height;
    base.ortho_half_height = 1.0f;
    base.camera_flags = 0;
    base.sensor_rect = {0.0f, 0.0f, 1.0f, 1.0f};
    std::vector<trace::hybrid::FrameUniforms> blocks(frames, base);
    for (std::uint32_t i = 0; i < frames; ++i) {
        blocks[i].frame_index = i;
        // AOVs are written on the first frame only.
        blocks[i].aov_flags = i == 0 ? 0xFFu : 0u;
    }
    return blocks;
}

// Describes the sun as the only coloured light: ambient is zero, and the environment enters
// through hdri_intensity. The direction is passed on as given, neither flipped nor normalised,
// unlike in inverse_directional_light.
trace::hybrid::LightingUniforms inverse_lighting_uniforms(const InverseSolveDesc& d) noexcept {
    trace::hybrid::LightingUniforms l;
    l.light_dir = d.sun_dir;
    l.lighting_type = 1;
    // Intensity is multiplied in here: intensity 2 with colour (1, 0.5, 0.25) gives (2, 1, 0.5).
    // InvParams::sunv keeps the two factors apart instead, so a change to the sun has to reach
    // both blocks.
    l.light_color = {d.sun_intensity * d.sun_color[0], d.sun_intensity * d.sun_color[1],
                     d.sun_intensity * d.sun_color[2]};
    l.shadows_enabled = 1;
    l.ambient_color = {0.0f, 0.0f, 0.0f};
    l.shadow_intensity = 1.0f;
    l.hdri_intensity = d.env_intensity;
    l.hdri_rotation = 0.0f;
    l.specular_power = 32.0f;
    return l;
}

// Fills the values known from the descriptor. The rsv0 and rsv1 members stay zero here, and so do
// the mean-loss and edge-probe flag bits.
InvParams inverse_params(const InverseSolveDesc& d) noexcept {
    const std::uint32_t frames = std::max(d.frames, 1u);
    const std::uint32_t spp = std::max(d.spp, 1u);
    // Widened before multiplying, so that a large image does not wrap at 32 bits.
    const std::uint64_t pixels = std::uint64_t{d.width} * d.height;
    InvParams p;
    p.dims = {d.dem_w, d.dem_h, d.dem_w * d.dem_h, frames};
    // The flags are separate bits joined by OR: spatial reuse and score correction without the
    // edge term give 1 | 4 = 5.
    p.ctrl = {(d.spatial_reuse ? kInvFlagSpatial : 0u) | (d.edge_term ? kInvFlagEdge : 0u) |
                  (d.score_correction ? kInvFlagScore : 0u),
              inverse_history_slots(d.tile_size, frames), 0, 0};
    p.sunv = {d.sun_color[0], d.sun_color[1], d.sun_color[2], d.sun_intensity};
    // The reciprocals stay finite because pixels, frames and spp are each raised to at least 1.
    // With 4 frames of 2 samples, the last entry is 1 / 8 = 0.125.
    p.fl = {kSceneStructuralWeight, kSceneReservedWeight,
            1.0f / static_cast<float>(std::max<std::uint64_t>(pixels, 1)),
            1.0f / (static_cast<float>(frames) * static_cast<float>(spp))};
    return p;
}

// Flips the direction towards the sun into the direction the light travels and scales it to unit
// length. A sun at (0, 3, 4) has length 5 and gives (0, -0.6, -0.8).
InvDirectionalLight inverse_directional_light(const InverseSolveDesc& d) noexcept {
    InvDirectionalLight light;
    const auto& s = d.sun_dir;
    const float length2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    // Guards the division below. A zero vector, or one with a NaN component, fails the comparison
    // and takes the straight-down fallback.
    if (length2 > 0.0f) {
        const float length = std::sqrt(length2);
        light.direction = {-s[0] / length, -s[1] / length, -s[2] / length};
    } else {
        light.direction = {0.0f, -1.0f, 0.0f};
    }
    // Keeps the light's intensity strictly positive even for a sun that is switched off; the
    // lighting block and InvParams still carry the descriptor's own value.
    light.intensity = std::max(d.sun_intensity, 1e-6f);
    light.color = d.sun_color;
    light.importance = 1.0f;
    return light;
}

// The numbered steps depend on their order: buffers and textures come before the views and groups
// that refer to them, and the groups before the dispatch. The buffers in `state` stay the
// caller's, yet several groups bind them, so a scene works only with the InverseBuffers it was
// created with.
Result<InverseSceneGpu> InverseSceneGpu::create(const gpu::Device& device, const gpu::Queue& queue,
                                                const InverseSolveDesc& d, const InversePipelines& pipelines,
                                                const InverseBuffers& state) {
    // Zero frames and samples count as one; more than validation admits
    // would make a block and two groups per frame before any budget sees
    // them, or loops a kernel sample count no dispatch should run.
    if (d.frames > 64) return unexpected(Error::render("frames must be in 1..=64, got " + std::to_string(d.frames)));
    if (d.spp > 64) return unexpected(Error::render("spp must be in 1..=64, got " + std::to_string(d.spp)));
    const std::uint32_t frames = std::max(d.frames, 1u);
    const std::uint32_t spp = std::max(d.spp, 1u);
    // Multiplied in 64 bits: a 65536x65536 image counts 4294967296 pixels, where a 32-bit product
    // would be 0.
    const std::uint64_t pixels = std::uint64_t{d.width} * d.height;
    // The largest per-pixel record is 80 bytes; a count past that is no image.
    if (pixels > std::numeric_limits<std::uint64_t>::max() / 80)
        return unexpected(Error::render("inverse scene image of " + std::to_string(d.width) + "x" +
                                        std::to_string(d.height) + " pixels is too large"));

    // 1. The terrain scene with the descriptor's albedo as a per-texel map.
    const trace::hybrid::TerrainSceneSettings settings{
        {d.spacing[0], d.spacing[1]}, d.exaggeration, d.env_intensity, d.turbidity, {0.5f, 0.5f, 0.5f}};
    // Stays empty when the descriptor has no environment map, and the terrain scene is told so by
    // the empty optional.
    std::optional<trace::hybrid::TerrainEnvironment> environment;
    if (d.env_map) environment = trace::hybrid::TerrainEnvironment{d.env_map->data, d.env_map->env_w, d.env_map->env_h};
    // The macro leaves `terrain` as a reference into a local result, so it can be moved from later
    // but must not be used after that move.
    QV_INVERSE_MAKE(terrain, trace::hybrid::TerrainPtScene::create(device, queue, d.heights, d.dem_w, d.dem_h, settings,
                                                            environment,
                                                            trace::hybrid::RgbAlbedoMap{d.albedo, d.dem_w, d.dem_h}));
    // 2. The terrain block; 3. a flat earth's curvature block (all zero).
    const trace::hybrid::TerrainPtUniforms terrain_uniforms = terrain.uniforms(spp);
    // Built from the clamped spp, so a descriptor with zero samples still uploads a count of one.
    QV_INVERSE_MAKE(terrain_ubo, scene_buffer_with(device, "inv-terrain-ubo", terrain_uniforms, kSceneUniformCopyDst));
    QV_INVERSE_MAKE(curvature, trace::hybrid::EarthCurvatureUniforms::create(geo::spheroid::EarthModel{geo::spheroid::EarthModel::Flat{}},
                                                                      geo::spheroid::RefractionModel{
                                                                          geo::spheroid::RefractionModel::NoRefraction{}},
                                                                      0.0, 0.0, 0.0));
    QV_INVERSE_MAKE(curvature_ubo, scene_buffer_with(device, "inv-earth-curvature-ubo", curvature, kSceneUniform));
    // 4. One camera block per frame.
    std::vector<trace::hybrid::FrameUniforms> frame_uniforms = inverse_frame_uniforms(d);
    std::vector<gpu::resources::TrackedBuffer> frame_ubos;
    frame_ubos.reserve(frames);
    // Each frame gets a buffer of its own, which lets frames be recorded one after another by
    // switching group 0 instead of rewriting a shared block between dispatches.
    for (const trace::hybrid::FrameUniforms& block : frame_uniforms) {
        QV_INVERSE_MAKE(ubo, scene_buffer_with(device, "inv-frame-ubo", block, kSceneUniformCopyDst));
        frame_ubos.push_back(std::move(ubo));
    }
    // 5. Lighting (created empty, then written), hybrid counts, parameters.
    const trace::hybrid::LightingUniforms lighting = inverse_lighting_uniforms(d);
    QV_INVERSE_MAKE(lighting_ubo, scene_zero_buffer(device, "inv-lighting-ubo", sizeof(lighting), kSceneUniformCopyDst));
    // Queue writes take effect before later submissions on the same queue, so the G-buffer
    // dispatch at the end already sees this block.
    gpu::write_value(queue, lighting_ubo.buffer(), lighting);
    trace::hybrid::HybridUniforms hybrid_uniforms;
    // Selecting terrain-only traversal belongs with the placeholder mesh buffers below, which hold
    // no geometry.
    hybrid_uniforms.traversal_mode = static_cast<std::uint32_t>(trace::hybrid::TraversalMode::TerrainOnly);
    QV_INVERSE_MAKE(hybrid_ubo, scene_buffer_with(device, "inv-hybrid-ubo", hybrid_uniforms, kSceneUniform));
    const InvParams params = inverse_params(d);
    QV_INVERSE_MAKE(params_ubo, scene_buffer_with(device, "inv-params-ubo", params, kSceneUniformCopyDst));
    // 6. The empty mesh scene, the per-pixel state, the two light records.
    QV_INVERSE_MAKE(scene_dummy, scene_zero_buffer(device, "inv-scene-dummy", 64, WGPUBufferUsage_Storage));
    // The group 1 layout has mesh bindings, and WebGPU demands a resource for each of them, so
    // small zeroed buffers stand in.
    QV_INVERSE_MAKE(mesh_v_dummy, scene_zero_buffer(device, "inv-mesh-v-dummy", 16, WGPUBufferUsage_Storage));
    QV_INVERSE_MAKE(mesh_i_dummy, scene_zero_buffer(device, "inv-mesh-i-dummy", 12, WGPUBufferUsage_Storage));
    QV_INVERSE_MAKE(mesh_bvh_dummy, scene_zero_buffer(device, "inv-mesh-bvh-dummy", 48, WGPUBufferUsage_Storage));
    // The per-pixel buffers from here to inv-gb-pos add up to 16 + 48 + 3 * 80 + 2 * 16 = 336
    // bytes a pixel, about 697 MB at 1920x1080.
    QV_INVERSE_MAKE(accum, scene_pixel_buffer(device, "inv-accum", pixels, 16));
    QV_INVERSE_MAKE(welford, scene_pixel_buffer(device, "inv-welford", pixels, 48));
    // The three reservoir buffers must keep the same stride, because the score and reuse groups
    // below bind them in each other's places.
    QV_INVERSE_MAKE(res_curr, scene_pixel_buffer(device, "inv-res-curr", pixels, 80));
    QV_INVERSE_MAKE(res_out, scene_pixel_buffer(device, "inv-res-out", pixels, 80));
    // The reservoirs shading reads start as P all-zero reservoirs: WebGPU
    // zeroes a new buffer, so no host copy of 80 P bytes is written.
    QV_INVERSE_MAKE(res_prev, scene_pixel_buffer(device, "inv-res-prev", pixels, 80));
    QV_INVERSE_MAKE(gb_nr, scene_pixel_buffer(device, "inv-gb-nr", pixels, 16));
    QV_INVERSE_MAKE(gb_pos, scene_pixel_buffer(device, "inv-gb-pos", pixels, 16));
    const InvDirectionalLight light = inverse_directional_light(d);
    // CopyDst is needed for the queue write that follows; the area light buffer has none and keeps
    // its zeros.
    QV_INVERSE_MAKE(dir_lights, scene_zero_buffer(device, "inv-dir-lights", sizeof(light),
                                                  WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));
    gpu::write_value(queue, dir_lights.buffer(), light);
    QV_INVERSE_MAKE(area_lights, scene_zero_buffer(device, "inv-area-lights", 48, WGPUBufferUsage_Storage));
    // 7. The output and AOV textures.
    QV_INVERSE_MAKE(out, scene_texture(device, "inv-out", d.width, d.height, WGPUTextureFormat_RGBA16Float, false));
    std::vector<gpu::resources::TrackedTexture> aovs;
    aovs.reserve(kSceneAovTextures.size());
    for (const SceneAovTexture& aov : kSceneAovTextures) {
        QV_INVERSE_MAKE(texture, scene_texture(device, aov.label, d.width, d.height, aov.format, aov.sampled));
        aovs.push_back(std::move(texture));
    }

    // Aggregate initialisation goes by position, and nearly all members share one type. The list
    // must follow the declaration order of Buffers exactly: two swapped names would still compile
    // and bind the wrong data.
    InverseSceneGpu scene(std::move(terrain),
                          Buffers{std::move(terrain_ubo), std::move(curvature_ubo), std::move(frame_ubos),
                                  std::move(lighting_ubo), std::move(hybrid_ubo), std::move(params_ubo),
                                  std::move(scene_dummy), std::move(mesh_v_dummy), std::move(mesh_i_dummy),
                                  std::move(mesh_bvh_dummy), std::move(accum), std::move(welford),
                                  std::move(res_curr), std::move(res_out), std::move(res_prev), std::move(gb_nr),
                                  std::move(gb_pos), std::move(dir_lights), std::move(area_lights)},
                          Textures{std::move(out), std::move(aovs)});
    scene.terrain_uniforms_ = terrain_uniforms;
    // Moved only now, after the upload loop has read the blocks.
    scene.frame_uniforms_ = std::move(frame_uniforms);
    scene.lighting_ = lighting;
    scene.hybrid_ = hybrid_uniforms;
    scene.params_ = params;
    scene.light_ = light;
    scene.frames_ = frames;
    scene.pixels_ = pixels;
    scene.width_ = d.width;
    scene.height_ = d.height;

    // Views: the scene's four textures, the target, the seven AOVs, the
    // output; reserved so that the references below stay valid.
    std::vector<gpu::TextureView>& views = scene.views_;
    // The slots are fixed by push order: 0 to 3 terrain, 4 target, 5 to 11 AOVs, 12 output, 13 in
    // all. The group entries below use these numbers directly, so a new view goes at the end or
    // every index is revised.
    views.reserve(13);
    // Reads the scene's member, since the local `terrain` has been moved from.
    const trace::hybrid::TerrainPtScene& t = scene.terrain_;
    views.push_back(gpu::whole_view(t.pyramid().height_texture().texture()));
    views.push_back(gpu::whole_view(t.pyramid().minmax_texture().texture()));
    views.push_back(gpu::whole_view(t.env_texture().texture()));
    views.push_back(gpu::whole_view(t.albedo_texture().texture()));
    views.push_back(gpu::whole_view(state.target_tex.texture()));
    for (const gpu::resources::TrackedTexture& aov : scene.textures_.aovs) views.push_back(gpu::whole_view(aov.texture()));
    views.push_back(gpu::whole_view(scene.textures_.out.texture()));
    const gpu::TextureView& height_view = views[0];
    const gpu::TextureView& minmax_view = views[1];
    const gpu::TextureView& env_view = views[2];
    const gpu::TextureView& albedo_view = views[3];
    const gpu::TextureView& target_view = views[4];
    const gpu::TextureView& out_view = views[12];

    // 8. The bind groups.
    const InverseLayouts& l = pipelines.layouts();
    const Buffers& b = scene.buffers_;
    Groups& g = scene.groups_;
    // Creates one group and stores it in its slot only on success; an error is handed back for
    // QV_TRY to return from create.
    const auto group = [&](gpu::BindGroup& slot, std::string_view label, const gpu::BindGroupLayout& layout,
                           std::initializer_list<WGPUBindGroupEntry> entries) -> Result<void> {
        auto made = gpu::create_bind_group(device, label, layout, entries);
        QV_TRY(made);
        slot = std::move(*made);
        return {};
    };
    // Sized up front because the loop assigns into existing slots by index.
    g.g0.resize(frames);
    g.restir_g0.resize(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Only binding 0 differs between frames. Lighting and parameters are shared, so rewriting
        // the parameter block changes what every frame's group sees.
        QV_TRY(group(g.g0[i], "inv-g0", l.bgl0,
                     {gpu::buffer_entry(0, b.frame_ubos[i].buffer()), gpu::buffer_entry(1, b.lighting_ubo.buffer()),
                      gpu::buffer_entry(2, b.params_ubo.buffer())}));
        QV_TRY(group(g.restir_g0[i], "inv-restir-g0", l.restir_bgl0, {gpu::buffer_entry(0, b.frame_ubos[i].buffer())}));
    }
    QV_TRY(group(g.g1, "inv-g1", l.bgl1_scene,
                 {gpu::buffer_entry(0, b.scene_dummy.buffer()), gpu::buffer_entry(1, b.hybrid_ubo.buffer()),
                  gpu::buffer_entry(2, b.mesh_v_dummy.buffer()), gpu::buffer_entry(3, b.mesh_i_dummy.buffer()),
                  gpu::buffer_entry(4, b.mesh_bvh_dummy.buffer())}));
    // Six of these entries are storage buffers (0, 4, 5, 7, 11, 12). With the four in group 1 they
    // make up the ten counted by kInverseStorageBuffersPerStage, so another storage buffer here
    // raises the device requirement.
    QV_TRY(group(g.g2, "inv-g2", l.bgl2_state,
                 {gpu::buffer_entry(0, b.accum.buffer()), gpu::view_entry(1, height_view),
                  gpu::view_entry(2, minmax_view), gpu::buffer_entry(3, b.terrain_ubo.buffer()),
                  gpu::buffer_entry(4, b.welford.buffer()), gpu::buffer_entry(5, b.res_curr.buffer()),
                  gpu::view_entry(6, env_view), gpu::buffer_entry(7, b.res_prev.buffer()),
                  gpu::buffer_entry(10, b.curvature_ubo.buffer()), gpu::buffer_entry(11, state.v4_buf.buffer()),
                  gpu::buffer_entry(12, state.u32_buf.buffer()), gpu::view_entry(16, albedo_view)}));
    // This group and the next share a layout and differ only in the reservoirs at 5 and 7: current
    // and out here, out and previous there. That moves the same bindings one stage along the reuse
    // chain.
    QV_TRY(group(g.g2_score_candidate, "inv-g2-score-candidate", l.bgl2_score_spatial,
                 {gpu::buffer_entry(3, b.terrain_ubo.buffer()), gpu::buffer_entry(5, b.res_curr.buffer()),
                  gpu::buffer_entry(7, b.res_out.buffer()), gpu::buffer_entry(9, b.gb_pos.buffer()),
                  gpu::buffer_entry(12, state.u32_buf.buffer())}));
    QV_TRY(group(g.g2_score_spatial, "inv-g2-score-spatial", l.bgl2_score_spatial,
                 {gpu::buffer_entry(3, b.terrain_ubo.buffer()), gpu::buffer_entry(5, b.res_out.buffer()),
                  gpu::buffer_entry(7, b.res_prev.buffer()), gpu::buffer_entry(9, b.gb_pos.buffer()),
                  gpu::buffer_entry(12, state.u32_buf.buffer())}));
    // Bindings 0 to 7 are the output and the seven AOVs, which uses up the eight storage textures
    // of kInverseStorageTexturesPerStage. The target follows at 8.
    QV_TRY(group(g.g3, "inv-g3", l.bgl3_out,
                 {gpu::view_entry(0, out_view), gpu::view_entry(1, views[5]), gpu::view_entry(2, views[6]),
                  gpu::view_entry(3, views[7]), gpu::view_entry(4, views[8]), gpu::view_entry(5, views[9]),
                  gpu::view_entry(6, views[10]), gpu::view_entry(7, views[11]), gpu::view_entry(8, target_view)}));
    // The target keeps binding number 8 although it stands alone, matching its place in "inv-g3".
    QV_TRY(group(g.g3_edge, "inv-g3-edge", l.bgl3_edge_target, {gpu::view_entry(8, target_view)}));
    // Bindings 1, 2, 3 and 10 carry the same resources under the same numbers as in "inv-g2"; 8
    // and 9 add the G-buffer buffers that group leaves out.
    QV_TRY(group(g.g2_gbuffer, "inv-g2-gbuffer", l.bgl2_gbuffer,
                 {gpu::view_entry(1, height_view), gpu::view_entry(2, minmax_view),
                  gpu::buffer_entry(3, b.terrain_ubo.buffer()), gpu::buffer_entry(8, b.gb_nr.buffer()),
                  gpu::buffer_entry(9, b.gb_pos.buffer()), gpu::buffer_entry(10, b.curvature_ubo.buffer())}));
    // All three reservoir buffers meet here: previous, current, out. The spatial group then pairs
    // out with previous, the buffer shading reads.
    QV_TRY(group(g.restir_temporal_g2, "inv-restir-temporal-g2", l.restir_bgl2_temporal,
                 {gpu::buffer_entry(0, b.res_prev.buffer()), gpu::buffer_entry(1, b.res_curr.buffer()),
                  gpu::buffer_entry(2, b.res_out.buffer())}));
    // The reuse pass takes its light from the separate record in dir_lights, not from the lighting
    // block of group 0.
    QV_TRY(group(g.restir_spatial_g1, "inv-restir-spatial-g1", l.restir_bgl1_spatial_scene,
                 {gpu::buffer_entry(4, b.area_lights.buffer()), gpu::buffer_entry(5, b.dir_lights.buffer()),
                  gpu::buffer_entry(10, b.gb_nr.buffer()), gpu::buffer_entry(11, b.gb_pos.buffer())}));
    QV_TRY(group(g.restir_spatial_g2, "inv-restir-spatial-g2", l.restir_bgl2_spatial,
                 {gpu::buffer_entry(0, b.res_out.buffer()), gpu::buffer_entry(1, b.res_prev.buffer())}));
    QV_TRY(group(g.restir_empty_g1, "inv-restir-empty-g1", l.restir_bgl_empty, {}));

    // 9. The static scene's G-buffer, traced once.
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "inv-gbuffer-enc");
    {
        // The inner scope ends the pass's lifetime before the encoder is finished; WebGPU rejects
        // finishing an encoder while a pass is still open.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "inv-gbuffer");
        gpu::resources::shader_registry::record_shader_use(pipelines.kernel_module_label());
        pass.set_pipeline(pipelines.pipeline(InversePipeline::TerrainGBuffer));
        // Frame 0 can stand for all frames, because they share one camera.
        pass.set_bind_group(0, g.g0[0]);
        pass.set_bind_group(1, g.g1);
        pass.set_bind_group(2, g.g2_gbuffer);
        // Rounds up so that a partial block of 8 pixels at the right or bottom edge still gets a
        // group: a width of 100 gives 107 / 8 = 13, where plain division would give 12.
        pass.dispatch((d.width + 7) / 8, (d.height + 7) / 8, 1);
    }
    QV_INVERSE_MAKE(commands, gpu::finish_commands(device, encoder));
    // There is no wait for completion. Work submitted later to the same queue runs after this
    // pass, so it can rely on the G-buffer being filled.
    gpu::submit(queue, {&commands});
    return scene;
}

}  // namespace qv::trace::inverse

#undef QV_INVERSE_MAKE
