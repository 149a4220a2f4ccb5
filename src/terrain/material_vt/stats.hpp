// The material virtual texture's statistics block, its name -> value form,
// and the process-wide map the diagnostics read, into which height
// streaming also publishes its own figures.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "terrain/material_vt/family_residency.hpp"

namespace qv::terrain::material_vt {

struct MaterialVtStats {
    std::uint32_t resident_pages = 0;
    std::uint32_t total_pages = 0;
    std::uint32_t cache_budget_pages = 0;
    float cache_budget_mb = 0.0f;
    std::uint32_t cache_hits = 0;
    std::uint32_t cache_misses = 0;
    std::uint32_t tiles_streamed = 0;
    std::uint32_t evictions = 0;
    float avg_upload_ms = 0.0f;
    float last_upload_ms = 0.0f;
    float resident_megabytes = 0.0f;
    std::uint32_t source_count = 0;
    std::uint32_t feedback_requests = 0;
    std::uint32_t retained_requests = 0;
    std::uint32_t prefetch_requests = 0;
    std::uint64_t uploaded_bytes = 0;
    std::uint64_t upload_budget_bytes = 0;
    std::uint64_t atlas_device_local_bytes = 0;
    std::uint64_t atlas_uncompressed_equivalent_bytes = 0;
    std::uint32_t store_page_misses = 0;
    std::uint32_t store_pages_fetched_distinct = 0;
    std::uint32_t store_min_materialized_mip = 0;
    std::uint32_t feedback_capacity = 0;
    std::uint32_t feedback_overflow = 0;
    bool bindless_bc = false;
    // Per material family (albedo, normal, mask).
    std::array<std::uint64_t, 3> atlas_device_local_bytes_family{};
    std::array<std::uint64_t, 3> atlas_uncompressed_equivalent_bytes_family{};
    std::array<std::uint32_t, 3> feedback_tiles_streamed_family{};
    // The residency tracker's figures, height family included (never
    // published from here).
    std::array<FamilyStats, kFamilyCount> families{};
};

using StatsMap = std::map<std::string, float>;

// Every counter under its key, with the derived ratios and totals.
StatsMap stats_map(const MaterialVtStats& stats);

// Replaces the published material figures; height figures survive.
void publish_stats(const StatsMap& stats);
StatsMap latest_stats();
void publish_height_family_stats(std::uint32_t resident_tiles, std::uint64_t resident_bytes,
                                 std::uint64_t budget_bytes, std::uint32_t pending_requests);
void clear_height_family_stats();

}  // namespace qv::terrain::material_vt
