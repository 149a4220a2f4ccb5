/*
 * Computes two maps from a terrain's heightmap, height AO and sun visibility, each with its own
 * texture, uniforms and compute pipeline. init comes first and makes the shared sampler and the
 * objects of each enabled map; dispatch then writes the uniforms and records the passes into the
 * caller's encoder, and read_map fetches a map's texels. Both maps run through the same helpers
 * and differ in their MapNames and uniform values. init and dispatch derive the map size with the
 * same function, and dispatch skips a map whose texture has another size until init has run again.
 */
#include "viewer/terrain/gpu/heightfield_compute.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/util/console_lines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/library.hpp"
#include "terrain/heightfield_dispatch/heightfield_dispatch.hpp"
#include "viewer/terrain/terrain_values.hpp"

namespace qv::viewer::terrain {

namespace {

// Goes into the shader module of both maps, next to the march source and the map's own file.
constexpr std::string_view kCommonPath = "src/shaders/viewer/terrain_heightfield_common.wgsl";

// The labels of one map's objects.
struct MapNames {
    std::string_view texture;
    std::string_view uniforms;
    std::string_view layout;
    std::string_view shader;
    std::string_view pipeline_layout;
    std::string_view pipeline;
    std::string_view shader_path;
    std::string_view bind_group;
    std::string_view pass;
    std::string_view initialized;  // the line printed once its pipeline exists
};

// The entries follow the order of MapNames' fields, as the initializer names none of them. The
// last string ends in an open parenthesis, which ensure_map closes after the size, as in
// "(512x256)".
constexpr MapNames kAoNames{"terrain_viewer.height_ao_texture",
                            "terrain_viewer.height_ao_uniforms",
                            "terrain_viewer.height_ao_bind_group_layout",
                            "terrain_viewer.height_ao_shader",
                            "terrain_viewer.height_ao_pipeline_layout",
                            "terrain_viewer.height_ao_pipeline",
                            "src/shaders/viewer/terrain_height_ao.wgsl",
                            "terrain_viewer.height_ao_bind_group",
                            "terrain_viewer.height_ao_compute",
                            "[terrain] Height AO compute pipeline initialized ("};
// Only shader_path changes what is computed here; the other entries are labels and the printed
// line. The shader label is also the name record_pass reports the shader's use under.
constexpr MapNames kSunNames{"terrain_viewer.sun_vis_texture",
                             "terrain_viewer.sun_vis_uniforms",
                             "terrain_viewer.sun_vis_bind_group_layout",
                             "terrain_viewer.sun_vis_shader",
                             "terrain_viewer.sun_vis_pipeline_layout",
                             "terrain_viewer.sun_vis_pipeline",
                             "src/shaders/viewer/terrain_sun_vis.wgsl",
                             "terrain_viewer.sun_vis_bind_group",
                             "terrain_viewer.sun_vis_compute",
                             "[terrain] Sun visibility compute pipeline initialized ("};

// The map's texture at `size`. COPY_SRC lets the maps be read back.
Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> map_texture(const gpu::Device& device,
                                                                           const MapNames& names,
                                                                           std::array<std::uint32_t, 2> size) {
    // The compute pass writes the map through the storage binding, and the texture binding lets
    // later shaders read it.
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::string(names.texture), size[0], size[1], WGPUTextureFormat_R32Float,
                                static_cast<WGPUTextureUsage>(WGPUTextureUsage_StorageBinding |
                                                              WGPUTextureUsage_TextureBinding |
                                                              WGPUTextureUsage_CopySrc)));
    if (!texture) return unexpected(std::move(texture).error());
    // The view has to be made before the texture is moved into the pair, since the local is moved
    // from after that.
    gpu::TextureView view = texture->create_view();
    return std::pair{std::move(*texture), std::move(view)};
}

// Creates the map at `size`, or gives an existing one a texture of that
// size when its size differs; its pipeline is made only once.
Result<void> ensure_map(const gpu::Device& device, std::optional<HeightfieldMap>& map, const MapNames& names,
                        std::array<std::uint32_t, 2> size) {
    if (map) {
        // An unchanged size returns at once, so init can be called repeatedly without making new
        // textures.
        if (map->size == size) return {};
        auto texture = map_texture(device, names, size);
        // On failure the old texture, view and size stay together as they were. dispatch then
        // finds a size other than the one it wants and skips the map.
        if (!texture) return unexpected(std::move(texture).error());
        // Only these three depend on the size; the uniform buffer, layout and pipeline carry over.
        // No bind group needs replacing either, because record_pass makes a new one for each pass.
        map->texture = std::move(texture->first);
        map->view = std::move(texture->second);
        map->size = size;
        return {};
    }
    auto texture = map_texture(device, names, size);
    if (!texture) return unexpected(std::move(texture).error());
    // The 64 bytes are params0 to params3, four rows of four 4-byte floats. CopyDst is needed for
    // the queue write in dispatch.
    auto uniforms = gpu::resources::tracked_create_buffer(
        device, {std::string(names.uniforms), 64,
                 static_cast<WGPUBufferUsage>(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst)});
    if (!uniforms) return unexpected(std::move(uniforms).error());
    // These four bindings have to agree with the entries record_pass supplies and with the
    // shaders' declarations. Both texture and sampler are declared non-filtering, which suits
    // 32-bit float heights, as WebGPU does not filter that format by default; the sampler init
    // makes is a nearest one to match.
    auto layout = gpu::create_bind_group_layout(
        device, names.layout,
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform),
         gpu::texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Compute, WGPUSamplerBindingType_NonFiltering),
         gpu::storage_texture_layout_entry(3, WGPUShaderStage_Compute, WGPUTextureFormat_R32Float,
                                           WGPUTextureViewDimension_2D)});
    if (!layout) return unexpected(std::move(layout).error());
    auto shader = gpu::resources::shader_registry::create_library_module(
        device, names.shader, {shaders::kHeightfieldMarchPath, kCommonPath, names.shader_path});
    if (!shader) return unexpected(std::move(shader).error());
    // Borrows the layout by pointer, so it has to come before the layout is moved into the map
    // below.
    auto pipeline_layout = gpu::create_pipeline_layout(device, names.pipeline_layout, {&*layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    gpu::ComputePipelineSpec spec;
    spec.label = std::string(names.pipeline);
    spec.layout = std::move(*pipeline_layout);
    spec.compute = {shader->module, "main", {}};
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(std::move(pipeline).error());
    // The map is filled only when every object exists. A failure further up leaves the optional
    // empty, and the next init starts again from the beginning instead of finding half a map.
    map.emplace(HeightfieldMap{std::move(texture->first), std::move(texture->second), size, std::move(*uniforms),
                               std::move(*layout), std::move(*pipeline)});
    // Reached on first creation only; a later change of size prints nothing.
    foundation::util::print_line_out(std::string(names.initialized) + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                         ")");
    return {};
}

void record_pass(const gpu::Device& device, const gpu::CommandEncoder& encoder, const HeightfieldMap& map,
                 const MapNames& names, const gpu::TextureView& heightmap, const gpu::Sampler& sampler) {
    // Made anew for each pass, so it refers to the map's current view and to the heightmap of this
    // call, even after ensure_map has replaced the texture.
    auto group = gpu::create_bind_group(device, std::string(names.bind_group), map.layout,
                                        {gpu::buffer_entry(0, map.uniforms.buffer()), gpu::view_entry(1, heightmap),
                                         gpu::sampler_entry(2, sampler), gpu::view_entry(3, map.view)});
    // A failure is printed and the pass left out, without an error to the caller; the map's
    // texture then keeps what it held.
    if (!group) {
        foundation::util::print_line_err("[terrain] " + std::string(names.bind_group) + " failed: " + group.error().display());
        return;
    }
    // The group count comes from the size of the map being written, not from that of the
    // heightmap.
    const std::array<std::uint32_t, 3> groups = qv::terrain::heightfield_dispatch::heightfield_workgroups(map.size[0], map.size[1]);
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, names.pass);
    // Comes after the bind group check, so a skipped pass is not recorded as a use of the shader.
    gpu::resources::shader_registry::record_shader_use(names.shader);
    pass.set_pipeline(map.pipeline);
    pass.set_bind_group(0, *group);
    pass.dispatch(groups[0], groups[1], groups[2]);
    // The encoder takes no other commands while a pass is open, so this pass has to end before the
    // second map's begins.
    pass.end();
}

// The rows both blocks share: spacing, height scale and minimum, sizes.
void shared_rows(const TerrainValues& t, std::array<std::uint32_t, 2> output, std::array<float, 4>& params1,
                 std::array<float, 4>& params2) {
    const auto w = static_cast<float>(t.width), h = static_cast<float>(t.height);
    // The spacing is per heightmap texel, whatever the map's own resolution: a span of 2000 over
    // 1000 columns gives 2, also for a map at half scale. The output size goes separately into
    // params2, ahead of the heightmap's size.
    params1 = {static_cast<float>(t.span[0]) / w, static_cast<float>(t.span[1]) / h, t.z_scale, t.min_h};
    params2 = {static_cast<float>(output[0]), static_cast<float>(output[1]), w, h};
}

}  // namespace

// The single source of map sizes for init and dispatch; a size worked out in another way could
// fail dispatch's comparison and leave the map without updates.
std::array<std::uint32_t, 2> heightfield_map_size(std::uint32_t width, std::uint32_t height, float resolution_scale) {
    const qv::terrain::heightfield_dispatch::HeightfieldPassSize size =
        qv::terrain::heightfield_dispatch::heightfield_pass_size(width, height, resolution_scale);
    return {size.width, size.height};
}

HeightfieldUniforms height_ao_uniforms(const commands::ViewerHeightAoConfig& settings, const TerrainValues& terrain,
                                    std::array<std::uint32_t, 2> output_size) {
    HeightfieldUniforms u;
    // The counts travel as floats because the whole block is made of float rows. params3 is the
    // sun map's row and is not set here.
    u.params0 = {static_cast<float>(settings.directions), static_cast<float>(settings.steps), settings.max_distance,
                 settings.strength};
    shared_rows(terrain, output_size, u.params1, u.params2);
    return u;
}

HeightfieldUniforms sun_vis_uniforms(const commands::ViewerSunVisConfig& settings, const TerrainValues& terrain,
                                std::array<std::uint32_t, 2> output_size, const foundation::math::Vec3& sun_direction) {
    const bool hard = qv::terrain::heightfield_dispatch::sun_visibility_hard_mode(settings.mode);
    HeightfieldUniforms u;
    // Hard mode overrides two settings: with 8 samples and a softness of 0.5 the shader gets 1 and
    // 0, while any other mode passes both through. Steps and distance apply to both.
    u.params0 = {hard ? 1.0f : static_cast<float>(settings.samples), static_cast<float>(settings.steps),
                 settings.max_distance, hard ? 0.0f : settings.softness};
    shared_rows(terrain, output_size, u.params1, u.params2);
    // The bias fills the fourth place of the row, beside the three components of the direction.
    u.params3 = {sun_direction[0], sun_direction[1], sun_direction[2], settings.bias};
    return u;
}

// May be called again whenever the terrain or the settings change, and makes only what is absent
// or has the wrong size. The first failure ends it, but objects already made stay, so an AO map
// survives a failure of the sun map.
Result<void> HeightfieldCompute::init(const gpu::Device& device, const TerrainValues& terrain,
                                      const commands::ViewerHeightAoConfig& ao, const commands::ViewerSunVisConfig& sun) {
    if (!nearest_sampler_) {
        auto sampler =
            gpu::create_sampler(device, gpu::clamped_sampler("terrain_viewer.sampler_nearest", WGPUFilterMode_Nearest));
        if (!sampler) return unexpected(std::move(sampler).error());
        nearest_sampler_ = std::move(*sampler);
    }
    // A disabled map is neither made nor released; enabling it again at the same size reuses what
    // is there.
    if (ao.enabled) {
        if (auto made = ensure_map(device, ao_, kAoNames,
                                   heightfield_map_size(terrain.width, terrain.height, ao.resolution_scale));
            !made)
            return made;
    }
    if (sun.enabled) {
        if (auto made = ensure_map(device, sun_, kSunNames,
                                   heightfield_map_size(terrain.width, terrain.height, sun.resolution_scale));
            !made)
            return made;
    }
    return {};
}

void HeightfieldCompute::dispatch(const gpu::Device& device, const gpu::Queue& queue,
                                  const gpu::CommandEncoder& encoder, const TerrainValues& terrain,
                                  const gpu::TextureView& heightmap, const commands::ViewerHeightAoConfig& ao,
                                  const commands::ViewerSunVisConfig& sun, const foundation::math::Vec3& sun_direction) const {
    // Nothing is recorded before init has made the sampler, and the caller gets no error for it.
    if (!nearest_sampler_) return;
    if (ao.enabled && ao_) {
        const auto size = heightfield_map_size(terrain.width, terrain.height, ao.resolution_scale);
        // Terrain or scale may have changed since init. The uniforms would then describe a size
        // the texture does not have, so the map is passed over.
        if (size == ao_->size) {
            // Queue writes take effect ahead of command buffers submitted after them, so the
            // encoder has to be submitted after this call. Each map has its own buffer, which
            // keeps the two writes from overwriting each other; two dispatches recorded before one
            // submit would both see the later values.
            gpu::write_value(queue, ao_->uniforms.buffer(), height_ao_uniforms(ao, terrain, size));
            record_pass(device, encoder, *ao_, kAoNames, heightmap, *nearest_sampler_);
        }
    }
    if (sun.enabled && sun_) {
        const auto size = heightfield_map_size(terrain.width, terrain.height, sun.resolution_scale);
        if (size == sun_->size) {
            // Rewritten on each dispatch, so a moved sun needs no new init.
            gpu::write_value(queue, sun_->uniforms.buffer(), sun_vis_uniforms(sun, terrain, size, sun_direction));
            record_pass(device, encoder, *sun_, kSunNames, heightmap, *nearest_sampler_);
        }
    }
}

Result<HeightfieldMapTexels> HeightfieldCompute::read_map(const gpu::Device& device, const gpu::Queue& queue,
                                                          const HeightfieldMap& map) {
    // The 4 is the byte size of one R32Float texel. Only submitted work shows up here: a pass
    // still waiting in an unsubmitted encoder has not written the texture yet.
    auto bytes = gpu::read_texture(device, queue, map.texture.texture(), 4);
    if (!bytes) return unexpected(std::move(bytes).error());
    HeightfieldMapTexels texels{map.size[0], map.size[1], std::vector<float>(bytes->size() / 4)};
    // Copies the raw bytes into float storage instead of reading them through a cast pointer,
    // which would break the aliasing rules.
    std::memcpy(texels.values.data(), bytes->data(), texels.values.size() * 4);
    return texels;
}

}  // namespace qv::viewer::terrain
