// The scatter batch records a peer sends ("set_terrain_scatter" and the
// batch lists of a scene-review state): a batch with its levels of detail
// and its blend, contact, wind and cluster settings. Decoding checks forms
// and kinds only; the mapping to the viewer record fills the defaults and
// refuses an enabled wind that is out of range, the viewer's batch build
// checks the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc {

struct IpcTerrainScatterLevel {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::uint32_t> indices;
    std::optional<float> max_distance;
    static constexpr std::string_view kName = "IpcTerrainScatterLevel";
    static std::span<const MemberDecl<IpcTerrainScatterLevel>> members();
};

struct IpcTerrainScatterBlend {
    std::optional<bool> enabled;
    std::optional<float> bury_depth;
    std::optional<float> fade_distance;
    static constexpr std::string_view kName = "IpcTerrainScatterBlend";
    static std::span<const MemberDecl<IpcTerrainScatterBlend>> members();
};

struct IpcTerrainScatterContact {
    std::optional<bool> enabled;
    std::optional<float> distance;
    std::optional<float> strength;
    std::optional<float> vertical_weight;
    static constexpr std::string_view kName = "IpcTerrainScatterContact";
    static std::span<const MemberDecl<IpcTerrainScatterContact>> members();
};

// Every member defaulted: left out takes the default, null is refused.
struct IpcScatterWind {
    bool enabled = false;
    float direction_deg = 0.0f;
    float speed = 1.0f;
    float amplitude = 0.0f;
    float rigidity = 0.5f;
    float bend_start = 0.0f;
    float bend_extent = 1.0f;
    float gust_strength = 0.0f;
    float gust_frequency = 0.3f;
    float fade_start = 0.0f;
    float fade_end = 0.0f;
    static constexpr std::string_view kName = "IpcScatterWind";
    static std::span<const MemberDecl<IpcScatterWind>> members();
};

struct IpcHlodConfig {
    float hlod_distance = 0.0f;
    float cluster_radius = 0.0f;
    float simplify_ratio = 0.0f;
    static constexpr std::string_view kName = "IpcHlodConfig";
    static std::span<const MemberDecl<IpcHlodConfig>> members();
};

// The array form must reach `hlod` (position 8), though it may be null.
struct IpcTerrainScatterBatch {
    std::optional<std::string> name;
    std::optional<std::array<float, 4>> color;
    std::optional<float> max_draw_distance;
    std::optional<IpcTerrainScatterBlend> terrain_blend;
    std::optional<IpcTerrainScatterContact> terrain_contact;
    std::vector<std::array<float, 16>> transforms;  // row-major, one per instance
    std::vector<IpcTerrainScatterLevel> levels;
    std::optional<IpcScatterWind> wind;
    std::optional<IpcHlodConfig> hlod;
    static constexpr std::string_view kName = "IpcTerrainScatterBatch";
    static std::span<const MemberDecl<IpcTerrainScatterBatch>> members();
};

namespace translate::terrain {

// The viewer record of the batch at `index` of its list: defaults filled,
// values copied unchanged; an enabled wind must pass the wind check, else
// "scatter batch <index>: <the check's text>".
Decoded<ViewerTerrainScatterBatchConfig> map_terrain_scatter_batch(std::size_t index,
                                                                   const IpcTerrainScatterBatch& batch);

}  // namespace translate::terrain

}  // namespace qv::viewer::ipc
