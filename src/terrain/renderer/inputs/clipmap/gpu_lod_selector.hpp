// Level-of-detail selection of the clipmap tiles on the GPU: a compute pass
// culls the tiles against the frustum, picks one variant per visible tile
// and writes the indirect draw arguments, the draw instances and the
// counters the terrain draw consumes without waiting for the host. A copy of
// the result goes to one of two readback slots for statistics and the CPU
// visibility oracle. Planetary terrain has its horizon test and variant
// choice done here on the host first; the shader then only tests the
// frustum.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/state/lod_draw_resources.hpp"
#include "terrain/clipmap/lod_records.hpp"

namespace qv::terrain::renderer {

// Byte sizes of the records the selection shader reads and writes.
inline constexpr std::uint64_t kLodParamsBytes = 256;
inline constexpr std::uint64_t kTileInfoBytes = 56;
inline constexpr std::uint64_t kIndirectArgsBytes = 20;
inline constexpr std::uint64_t kDrawInstanceBytes = 80;
inline constexpr std::uint64_t kLodHeaderBytes = 16;

// Where the camera stands over a planet: the globe radius, the camera's
// altitude above it and the up direction at the camera, in the render frame.
struct PlanetSpace {
    float radius = 0.0f;
    float camera_altitude = 0.0f;
    std::array<float, 3> camera_up{0.0f, 0.0f, 1.0f};
};

// What one selection is run with.
struct LodEncodeInputs {
    float min_height = -3.4028235e38f;
    float max_height = 3.4028235e38f;
    render::camera::Mat4 view_proj = render::camera::Mat4::identity();
    std::array<float, 3> camera_pos{0.0f, 0.0f, 0.0f};
    bool first_instance_supported = false;
    bool frustum_test = true;
    std::optional<PlanetSpace> planet;
};

// The 256-byte parameter block of one selection over `tile_count` tiles
// with `variant_count` variants each.
std::array<std::uint8_t, kLodParamsBytes> lod_select_params_bytes(const terrain::clipmap::LodSelectionConfig& settings,
                                                                  std::uint32_t tile_count,
                                                                  std::uint32_t variant_count,
                                                                  const LodEncodeInputs& inputs);

// The host's planetary pass over the tile records: each tile is marked
// visible when it rises above the horizon seen from the camera, gets its
// distance from the camera and its variant; everything else is copied.
// Invalid planet data (radius not finite and positive, altitude or up not
// finite, up zero) or a tile whose direction cannot be formed leaves the
// tile visible.
std::vector<terrain::clipmap::TileInfo> planetary_lod_prepass(std::span<const terrain::clipmap::TileInfo> tiles, const PlanetSpace& planet,
                                            const terrain::clipmap::LodSelectionConfig& settings);

class GpuLodSelector {
public:
    // The shader module "clipmap_lod_select", its layout and the compute
    // pipeline "lod_select_pipeline"; the device's refusals are returned.
    static Result<std::shared_ptr<const GpuLodSelector>> create(const gpu::Device& device,
                                                                const terrain::clipmap::LodSelectionConfig& settings);

    // The selection's buffers for these tiles and templates (one template
    // per tile and variant, tile-major). A template list of another length
    // is refused before any buffer is made; a buffer the device or the
    // budget refuses is returned as its error.
    Result<std::shared_ptr<GpuLodDrawResources>> create_draw_resources(
        const gpu::Device& device, std::span<const terrain::clipmap::TileInfo> tiles,
        std::span<const terrain::clipmap::IndirectDrawTemplate> templates) const;

    // Records one selection into `encoder`: the parameters (and, when
    // given, new tile records: exactly the resources' tile count of them,
    // run through the planetary pass when `inputs.planet` is set) are
    // written through the queue, the outputs cleared, the selection
    // dispatched and, when `read_back`, its result copied to a free
    // readback slot. Returns the slot's ticket, or none when both slots are
    // busy or no readback was asked for (the draws still get the selection).
    std::optional<LodReadbackTicket> encode_indirect_in_space(const gpu::Queue& queue,
                                                              const gpu::CommandEncoder& encoder,
                                                              GpuLodDrawResources& resources,
                                                              std::optional<std::span<const terrain::clipmap::TileInfo>> tiles,
                                                              const LodEncodeInputs& inputs, std::uint64_t tag,
                                                              bool read_back = true) const;

    const terrain::clipmap::LodSelectionConfig& settings() const noexcept { return settings_; }

private:
    GpuLodSelector(terrain::clipmap::LodSelectionConfig settings, gpu::BindGroupLayout layout, gpu::ComputePipeline pipeline)
        : settings_(settings), layout_(std::move(layout)), pipeline_(std::move(pipeline)) {}

    terrain::clipmap::LodSelectionConfig settings_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
};

}  // namespace qv::terrain::renderer
