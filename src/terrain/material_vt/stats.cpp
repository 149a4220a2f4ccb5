#include "terrain/material_vt/stats.hpp"

#include <mutex>
#include <string_view>

namespace qv::terrain::material_vt {

namespace {

constexpr std::array<const char*, 3> kStatsFamilyNames{"albedo", "normal", "mask"};

float ratio_or(std::uint64_t uncompressed, std::uint64_t device_local, float when_empty) {
    return device_local == 0 ? when_empty : static_cast<float>(uncompressed) / static_cast<float>(device_local);
}

struct PublishedStats {
    std::mutex mutex;
    StatsMap values;
};

PublishedStats& published() {
    static PublishedStats stats;
    return stats;
}

bool is_height_key(std::string_view key) {
    return key.size() > 6 && (key.starts_with("height_") || key.ends_with("_height"));
}

}  // namespace

StatsMap stats_map(const MaterialVtStats& s) {
    StatsMap m;
    auto put = [&m](const std::string& key, auto value) { m[key] = static_cast<float>(value); };
    put("resident_pages", s.resident_pages);
    put("total_pages", s.total_pages);
    put("cache_budget_pages", s.cache_budget_pages);
    put("cache_budget_mb", s.cache_budget_mb);
    put("cache_hits", s.cache_hits);
    put("cache_misses", s.cache_misses);
    put("tiles_streamed", s.tiles_streamed);
    put("evictions", s.evictions);
    put("avg_upload_ms", s.avg_upload_ms);
    put("last_upload_ms", s.last_upload_ms);
    put("resident_megabytes", s.resident_megabytes);
    put("source_count", s.source_count);
    put("feedback_requests", s.feedback_requests);
    put("retained_requests", s.retained_requests);
    put("prefetch_requests", s.prefetch_requests);
    put("uploaded_bytes", s.uploaded_bytes);
    put("upload_budget_bytes", s.upload_budget_bytes);
    put("atlas_device_local_bytes", s.atlas_device_local_bytes);
    put("atlas_uncompressed_equivalent_bytes", s.atlas_uncompressed_equivalent_bytes);
    put("store_page_misses", s.store_page_misses);
    put("store_pages_fetched_distinct", s.store_pages_fetched_distinct);
    put("store_min_materialized_mip", s.store_min_materialized_mip);
    put("feedback_capacity", s.feedback_capacity);
    put("feedback_overflow", s.feedback_overflow);
    put("bindless_bc", s.bindless_bc ? 1.0f : 0.0f);
    std::uint64_t resident_total = 0;
    for (std::size_t f = 0; f < kStatsFamilyNames.size(); ++f) {
        const std::string name = kStatsFamilyNames[f];
        put("atlas_device_local_bytes_" + name, s.atlas_device_local_bytes_family[f]);
        put("atlas_uncompressed_equivalent_bytes_" + name, s.atlas_uncompressed_equivalent_bytes_family[f]);
        put("atlas_compression_ratio_" + name, ratio_or(s.atlas_uncompressed_equivalent_bytes_family[f],
                                                        s.atlas_device_local_bytes_family[f], 0.0f));
        put("feedback_tiles_streamed_" + name, s.feedback_tiles_streamed_family[f]);
        put("resident_tiles_" + name, s.families[f].resident_tiles);
        put("resident_bytes_" + name, s.families[f].resident_bytes);
        put("budget_bytes_" + name, s.families[f].budget_bytes);
        resident_total += s.families[f].resident_bytes;
    }
    const std::uint64_t lookups = std::uint64_t{s.cache_hits} + s.cache_misses;
    put("miss_rate", lookups == 0 ? 0.0f : static_cast<float>(s.cache_misses) / static_cast<float>(lookups));
    put("atlas_compression_ratio",
        ratio_or(s.atlas_uncompressed_equivalent_bytes, s.atlas_device_local_bytes, 1.0f));
    put("resident_bytes_total", resident_total);
    return m;
}

void publish_stats(const StatsMap& stats) {
    PublishedStats& p = published();
    std::lock_guard lock(p.mutex);
    StatsMap next = stats;
    for (const auto& [key, value] : p.values)
        if (is_height_key(key)) next[key] = value;
    p.values = std::move(next);
}

StatsMap latest_stats() {
    PublishedStats& p = published();
    std::lock_guard lock(p.mutex);
    return p.values;
}

void publish_height_family_stats(std::uint32_t resident_tiles, std::uint64_t resident_bytes,
                                 std::uint64_t budget_bytes, std::uint32_t pending_requests) {
    PublishedStats& p = published();
    std::lock_guard lock(p.mutex);
    p.values["resident_tiles_height"] = static_cast<float>(resident_tiles);
    p.values["resident_bytes_height"] = static_cast<float>(resident_bytes);
    p.values["budget_bytes_height"] = static_cast<float>(budget_bytes);
    p.values["height_pending_requests"] = static_cast<float>(pending_requests);
}

void clear_height_family_stats() { publish_height_family_stats(0, 0, 0, 0); }

}  // namespace qv::terrain::material_vt
