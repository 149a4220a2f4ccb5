// Plain records the viewer publishes for the remote server besides the
// statistics: the scene-review summary and the terrain volumetrics report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::viewer::ipc_state {

struct SceneVariantSummary {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::vector<std::string> active_layer_ids;
    bool has_preset = false;
    friend bool operator==(const SceneVariantSummary&, const SceneVariantSummary&) = default;
};

struct ReviewLayerSummary {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    // The lengths of the layer's four lists.
    std::uint64_t raster_overlay_count = 0;
    std::uint64_t vector_overlay_count = 0;
    std::uint64_t label_count = 0;
    std::uint64_t scatter_batch_count = 0;
    friend bool operator==(const ReviewLayerSummary&, const ReviewLayerSummary&) = default;
};

// What the scene-review registry holds, as the server answers it.
struct SceneReviewSnapshot {
    std::vector<SceneVariantSummary> variants;
    std::vector<ReviewLayerSummary> review_layers;
    std::optional<std::string> active_variant_id;
    friend bool operator==(const SceneReviewSnapshot&, const SceneReviewSnapshot&) = default;
};

struct TerrainVolumetricsVolumeReport {
    std::string preset;
    std::array<float, 3> center{};
    std::array<float, 3> size{};
    std::array<std::uint32_t, 3> resolution{};
    std::array<std::uint32_t, 3> atlas_offset{};
    std::uint64_t voxel_count = 0;
};

// The density-volume atlas the terrain scene built. The initial report (no
// atlas) keeps the budget, which is fixed.
struct TerrainVolumetricsReport {
    static constexpr std::uint64_t kAtlasBudgetBytes = 16u * 1024u * 1024u;
    std::uint32_t active_volume_count = 0;
    std::array<std::uint32_t, 3> atlas_dimensions{};
    std::uint64_t total_voxels = 0;
    std::uint64_t texture_bytes = 0;
    std::uint64_t atlas_allocation_id = 0;
    std::uint64_t memory_budget_bytes = kAtlasBudgetBytes;
    std::uint32_t raymarch_steps = 0;
    bool half_res = false;
    std::vector<TerrainVolumetricsVolumeReport> volumes;
};

}  // namespace qv::viewer::ipc_state
