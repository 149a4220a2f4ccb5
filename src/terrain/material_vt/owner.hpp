// The terrain scene's material virtual texture: the sources registered from
// Python or bound from a store file, the runtime built for the current
// configuration, a test schedule of pages, and the statistics of the last
// prepared frame. The scene keeps one behind its material-VT mutex.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/frame_compiler/residency.hpp"
#include "terrain/material_vt/paging.hpp"
#include "terrain/material_vt/requests.hpp"
#include "terrain/material_vt/runtime.hpp"
#include "terrain/material_vt/stats.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::material_vt {

struct VTSource {
    SharedPageStore store;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<float, 4> fallback_color{0.5f, 0.5f, 0.5f, 1.0f};
    foundation::crypto::Sha256Digest content_hash{};
    std::uint32_t source_id = 0;  // 1 + 4 * family + material; 0 for a family the runtime ignores
};

using SourceKey = std::pair<std::uint32_t, std::string>;  // material index, family name

// "albedo" 0, "normal" 1, "mask" 2; nothing for any other name.
std::optional<std::uint32_t> material_family_slot(std::string_view family) noexcept;

// Mip levels of a grid of tiles: the halvings t <- ceil(t / 2) that bring
// the larger side to one tile, plus one, capped at max_mip_levels (at
// least 1). Store files and registered images use the same rule, so the
// coarsest level is always a single page.
std::uint32_t material_mip_count(std::uint32_t tiles_x, std::uint32_t tiles_y, std::uint32_t max_mip_levels) noexcept;

// The runtime's configuration for the active layers (the first gives the
// geometry), with every check a configuration must pass before GPU
// resources exist. The device's block-compression support is not known
// here: bc_atlas comes back false.
Result<RuntimeConfig> derive_runtime_config(const terrain::params::TerrainVTSettingsNative& section,
                                            std::span<const terrain::params::TerrainVTLayerNative> layers,
                                            std::uint32_t material_count, std::uint64_t sources_generation);

// One entry of a test schedule: family name, material, tile x, tile y, mip.
struct ScheduleEntry {
    std::string family;
    std::uint32_t material_index = 0;
    std::uint32_t tile_x = 0;
    std::uint32_t tile_y = 0;
    std::uint32_t mip_level = 0;
};

// What a frame's preparation decided before paging.
struct FrameRuntime {
    bool active = false;
    bool rebuilt = false;  // a new runtime replaced the old one: GPU resources must follow
};

class TerrainMaterialVT {
public:
    // Registers an RGBA8 image of width x height texels under (material,
    // family), replacing one of the same size. An unknown family is kept
    // for diagnostics with source id 0.
    Result<void> register_source(std::uint32_t material_index, const std::string& family,
                                 std::span<const std::uint8_t> rgba8, std::uint32_t width, std::uint32_t height,
                                 std::array<float, 4> fallback_color);
    void clear_sources();
    // The statistics as names and values (the forward pass publishes them
    // process-wide after each frame that uses the texture).
    StatsMap get_stats() const;
    // On error nothing changes.
    Result<void> set_residency_schedule(std::span<const ScheduleEntry> schedule);
    Result<void> force_feedback_not_ready(std::uint32_t frames);
    // Sorted as (family, material, mip, x, y) tuples.
    std::vector<TileKey> retained_requests() const;
    std::vector<TileKey> resident_pages() const;
    bool has_source(std::uint32_t material, std::string_view family) const;

    // Whether the settings may render: every requested family has a source.
    Result<void> validate_request(const terrain::params::TerrainParams& params,
                                  std::uint32_t material_count) const;
    // Binds a store the settings name, then keeps or rebuilds the runtime.
    // Inactive settings drop the runtime and zero the statistics.
    Result<FrameRuntime> prepare_runtime(const terrain::params::TerrainParams& params,
                                         std::uint32_t material_layer_count, bool bc_atlas);
    // The frame's requests (the test schedule when set, else collected),
    // paged in through the uploader; ends with the statistics saved.
    // `prepare_runtime` must have made the texture active.
    Result<void> page_frame(const terrain::params::TerrainParams& params, std::uint32_t width,
                            std::uint32_t height, const PrefetchSelector& select_prefetch, AtlasUploader& uploader);
    // The same with the compiled frame's pages given apart (none: the
    // schedule or collected requests). A compiled frame's pages replace the
    // resident set: the others are evicted first, and paging must leave
    // exactly them resident.
    Result<void> page_frame_with(const std::vector<terrain::frame_compiler::VidovezResidencyRecord>* compiled,
                                 const terrain::params::TerrainParams& params, std::uint32_t width,
                                 std::uint32_t height, const PrefetchSelector& select_prefetch,
                                 AtlasUploader& uploader);

    std::unique_ptr<TerrainMaterialVTRuntime> runtime;
    std::optional<std::string> bound_store_path;
    std::optional<std::vector<TileKey>> residency_schedule;
    MaterialVtStats last_stats;
    std::map<SourceKey, VTSource> sources;
    std::uint64_t sources_generation = 0;

private:
    Result<void> bind_store(const std::string& path);
    Result<std::unique_ptr<TerrainMaterialVTRuntime>> build_runtime(const RuntimeConfig& config) const;
};

}  // namespace qv::terrain::material_vt
