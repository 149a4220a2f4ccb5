#include "terrain/renderer/inputs/clipmap/gpu_lod_selector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/terrain_sources.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr auto kSelectStage = WGPUShaderStage_Compute;

void put_floats(std::array<std::uint8_t, kLodParamsBytes>& out, std::size_t offset,
                std::initializer_list<float> values) {
    for (const float v : values) {
        std::memcpy(out.data() + offset, &v, sizeof v);
        offset += sizeof v;
    }
}

template <typename T>
std::span<const std::uint8_t> record_bytes(std::span<const T> values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

bool finite3(const std::array<float, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

std::array<std::uint8_t, kLodParamsBytes> lod_select_params_bytes(const terrain::clipmap::LodSelectionConfig& settings,
                                                                  std::uint32_t tile_count,
                                                                  std::uint32_t variant_count,
                                                                  const LodEncodeInputs& inputs) {
    std::array<std::uint8_t, kLodParamsBytes> out{};
    std::memcpy(out.data(), inputs.view_proj.m.data(), 64);
    put_floats(out, 64, {inputs.camera_pos[0], inputs.camera_pos[1], inputs.camera_pos[2], 0.0f});
    const FrustumPlanes planes = frustum_planes(inputs.view_proj);
    for (std::size_t p = 0; p < planes.size(); ++p)
        put_floats(out, 80 + 16 * p, {planes[p][0], planes[p][1], planes[p][2], planes[p][3]});
    put_floats(out, 176, {settings.pixel_error_budget, static_cast<float>(settings.viewport_height), settings.fov_y,
                          static_cast<float>(settings.max_lod)});
    put_floats(out, 192, {settings.tile_size, static_cast<float>(tile_count), static_cast<float>(variant_count),
                          inputs.first_instance_supported ? 1.0f : 0.0f});
    put_floats(out, 208, {inputs.min_height, inputs.max_height, inputs.frustum_test ? 1.0f : 0.0f, 0.0f});
    if (inputs.planet) {
        const PlanetSpace& planet = *inputs.planet;
        put_floats(out, 224, {planet.radius, planet.camera_altitude, 1.0f, 0.0f});
        put_floats(out, 240, {planet.camera_up[0], planet.camera_up[1], planet.camera_up[2], 0.0f});
    } else {
        put_floats(out, 224, {0.0f, 0.0f, 0.0f, 0.0f});
        put_floats(out, 240, {0.0f, 0.0f, 1.0f, 0.0f});
    }
    return out;
}

std::vector<terrain::clipmap::TileInfo> planetary_lod_prepass(std::span<const terrain::clipmap::TileInfo> tiles, const PlanetSpace& planet,
                                            const terrain::clipmap::LodSelectionConfig& settings) {
    const auto& up = planet.camera_up;
    const float up_length = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    const bool valid = std::isfinite(planet.radius) && planet.radius > 0.0f && std::isfinite(planet.camera_altitude) &&
                       finite3(up) && up_length > 0.0f && std::isfinite(up_length);
    const float radius = planet.radius;
    const float centre_distance = std::max(planet.camera_altitude, 0.0f) + radius;
    const float horizon = std::acos(std::min(1.0f, radius / centre_distance));
    const std::array<float, 3> n{up[0] / up_length, up[1] / up_length, up[2] / up_length};
    constexpr float kPi = std::numbers::pi_v<float>;

    std::vector<terrain::clipmap::TileInfo> out(tiles.begin(), tiles.end());
    for (terrain::clipmap::TileInfo& tile : out) {
        const auto& c = tile.camera_relative_center;
        bool visible = true;
        if (valid) {
            // The tile centre seen from the planet centre.
            const std::array<float, 3> p{c[0] + n[0] * centre_distance, c[1] + n[1] * centre_distance,
                                         c[2] + n[2] * centre_distance};
            const float p_length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            if (finite3(p) && std::isfinite(p_length) && p_length > 0.0f) {
                const float cos_angle = (p[0] * n[0] + p[1] * n[1] + p[2] * n[2]) / p_length;
                const float reach = std::min(horizon + std::clamp(tile.angular_radius, 0.0f, kPi), kPi);
                visible = std::cos(reach) <= cos_angle;
            }
        }
        tile.distance = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        tile.selected_lod = select_lod(tile.distance, settings);
        tile.visible = visible ? 1u : 0u;
    }
    return out;
}

Result<std::shared_ptr<const GpuLodSelector>> GpuLodSelector::create(const gpu::Device& device,
                                                                    const terrain::clipmap::LodSelectionConfig& settings) {
    QV_TRY_ASSIGN(module, gpu::resources::shader_registry::create_library_module(
                              device, "clipmap_lod_select",
                              {"src/shaders/includes/determinism.wgsl", shaders::kClipmapDrawRecordsPath,
                               "src/shaders/clipmap_lod_select.wgsl"}));
    const WGPUBindGroupLayoutEntry entries[] = {
        gpu::buffer_layout_entry(0, kSelectStage, WGPUBufferBindingType_Uniform),
        gpu::buffer_layout_entry(1, kSelectStage, WGPUBufferBindingType_ReadOnlyStorage),
        gpu::buffer_layout_entry(2, kSelectStage, WGPUBufferBindingType_Storage),
        gpu::buffer_layout_entry(3, kSelectStage, WGPUBufferBindingType_Storage),
        gpu::buffer_layout_entry(4, kSelectStage, WGPUBufferBindingType_ReadOnlyStorage),
        gpu::buffer_layout_entry(5, kSelectStage, WGPUBufferBindingType_Storage),
        gpu::buffer_layout_entry(6, kSelectStage, WGPUBufferBindingType_Storage),
    };
    QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout(device, "lod_select_bind_group_layout",
                                                        std::span<const WGPUBindGroupLayoutEntry>(entries)));
    QV_TRY_ASSIGN(pipeline_layout, gpu::create_pipeline_layout(device, "lod_select_pipeline_layout", {&layout}));
    QV_TRY_ASSIGN(pipeline, gpu::resources::shader_registry::create_compute_pipeline_scoped(
                                device, {"lod_select_pipeline", std::move(pipeline_layout), {module.module, "cs_main"}}));
    return std::shared_ptr<const GpuLodSelector>(new GpuLodSelector(settings, std::move(layout), std::move(pipeline)));
}

Result<std::shared_ptr<GpuLodDrawResources>> GpuLodSelector::create_draw_resources(
    const gpu::Device& device, std::span<const terrain::clipmap::TileInfo> tiles, std::span<const terrain::clipmap::IndirectDrawTemplate> templates) const {
    QV_TRY(check_lod_templates(tiles.size(), templates.size(), settings_.max_lod));
    const auto tile_count = static_cast<std::uint32_t>(tiles.size());
    const std::uint64_t n = tile_count;

    // The starting parameters: no view yet (identity), the selector's
    // settings, unbounded heights, the frustum test on.
    const auto initial_params = lod_select_params_bytes(settings_, tile_count, settings_.max_lod + 1u, {});
    QV_TRY_ASSIGN(params, gpu::resources::tracked_create_buffer_init(
                              device, {"lod_params_buffer", initial_params,
                                       WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst}));
    QV_TRY_ASSIGN(input_tiles, gpu::resources::tracked_create_buffer_init(
                                   device, {"lod_input_tiles", record_bytes(tiles),
                                            WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst}));
    QV_TRY_ASSIGN(template_buffer, gpu::resources::tracked_create_buffer_init(
                                       device, {"lod_draw_templates", record_bytes(templates), WGPUBufferUsage_Storage}));
    QV_TRY_ASSIGN(output_tiles, gpu::resources::tracked_create_buffer(
                                    device, {"lod_output_tiles", kTileInfoBytes * n,
                                             WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc}));
    QV_TRY_ASSIGN(indirect_args,
                  gpu::resources::tracked_create_buffer(
                      device, {"terrain.clipmap.indirect_args", kIndirectArgsBytes * n,
                               WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect | WGPUBufferUsage_CopySrc |
                                   WGPUBufferUsage_CopyDst}));
    QV_TRY_ASSIGN(draw_instances,
                  gpu::resources::tracked_create_buffer(
                      device, {"terrain.clipmap.draw_instances", kDrawInstanceBytes * n,
                               WGPUBufferUsage_Storage | WGPUBufferUsage_Vertex | WGPUBufferUsage_CopySrc |
                                   WGPUBufferUsage_CopyDst}));
    QV_TRY_ASSIGN(header, gpu::resources::tracked_create_buffer(
                              device, {"lod_output_header", kLodHeaderBytes,
                                       WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect | WGPUBufferUsage_CopySrc |
                                           WGPUBufferUsage_CopyDst}));
    const std::uint64_t readback_size = kLodHeaderBytes + kTileInfoBytes * n;
    QV_TRY_ASSIGN(readback0, gpu::resources::tracked_create_buffer(
                                 device, gpu::readback_buffer("lod_selection_readback_0", readback_size)));
    QV_TRY_ASSIGN(readback1, gpu::resources::tracked_create_buffer(
                                 device, gpu::readback_buffer("lod_selection_readback_1", readback_size)));
    const WGPUBindGroupEntry bindings[] = {
        gpu::buffer_entry(0, params.buffer()),       gpu::buffer_entry(1, input_tiles.buffer()),
        gpu::buffer_entry(2, output_tiles.buffer()), gpu::buffer_entry(3, header.buffer()),
        gpu::buffer_entry(4, template_buffer.buffer()), gpu::buffer_entry(5, indirect_args.buffer()),
        gpu::buffer_entry(6, draw_instances.buffer()),
    };
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "lod_select_bind_group", layout_,
                                                std::span<const WGPUBindGroupEntry>(bindings)));
    return std::shared_ptr<GpuLodDrawResources>(new GpuLodDrawResources{
        std::move(params), std::move(input_tiles), std::move(template_buffer), std::move(output_tiles),
        std::move(indirect_args), std::move(draw_instances), std::move(header), std::move(group), tile_count,
        settings_.max_lod + 1u, LodSelectionReadbacks({std::move(readback0), std::move(readback1)})});
}

std::optional<LodReadbackTicket> GpuLodSelector::encode_indirect_in_space(
    const gpu::Queue& queue, const gpu::CommandEncoder& encoder, GpuLodDrawResources& resources,
    std::optional<std::span<const terrain::clipmap::TileInfo>> tiles, const LodEncodeInputs& inputs, std::uint64_t tag,
    bool read_back) const {
    const auto params = lod_select_params_bytes(settings_, resources.tile_count, resources.variant_count, inputs);
    gpu::write_buffer(queue, resources.params.buffer(), 0, params);
    if (tiles && tiles->size() == resources.tile_count) {
        if (inputs.planet) {
            const std::vector<terrain::clipmap::TileInfo> prepared = planetary_lod_prepass(*tiles, *inputs.planet, settings_);
            gpu::write_buffer(queue, resources.input_tiles.buffer(), 0,
                              record_bytes(std::span<const terrain::clipmap::TileInfo>(prepared)));
        } else {
            gpu::write_buffer(queue, resources.input_tiles.buffer(), 0, record_bytes(*tiles));
        }
    }
    // Draws past the visible count must find zero index counts.
    gpu::clear_buffer(encoder, resources.indirect_args.buffer());
    gpu::clear_buffer(encoder, resources.draw_instances.buffer());
    gpu::clear_buffer(encoder, resources.output_header.buffer());

    gpu::resources::shader_registry::record_shader_use("clipmap_lod_select");
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "lod_select_pass");
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, resources.bind_group);
        pass.dispatch(1);
    }

    if (!read_back) return std::nullopt;
    const std::optional<LodReadbackTicket> ticket = resources.readbacks.reserve(tag);
    if (!ticket) return std::nullopt;
    const gpu::Buffer& readback = resources.readbacks.buffer(ticket->slot);
    gpu::copy_buffer_to_buffer(encoder, resources.output_header.buffer(), 0, readback, 0, kLodHeaderBytes);
    const std::uint64_t tile_bytes = kTileInfoBytes * resources.tile_count;
    if (tile_bytes != 0)
        gpu::copy_buffer_to_buffer(encoder, resources.output_tiles.buffer(), 0, readback, kLodHeaderBytes, tile_bytes);
    return ticket;
}

}  // namespace qv::terrain::renderer
