#include "terrain/material_vt/family_residency.hpp"
#include "terrain/material_vt/saturating.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <tuple>

namespace qv::terrain::material_vt {

std::size_t TileKeyHash::operator()(const TileKey& k) const noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint32_t v : {k.family_slot, k.material_index, k.x, k.y, k.mip_level})
        h = (h ^ v) * 0x100000001b3ull;
    return std::hash<std::uint64_t>{}(h);
}

bool tile_key_less(const TileKey& a, const TileKey& b) noexcept {
    return std::tie(a.family_slot, a.material_index, a.mip_level, a.y, a.x) <
           std::tie(b.family_slot, b.material_index, b.mip_level, b.y, b.x);
}

std::string debug_text(const TileKey& k) {
    return "TileKey { family_slot: " + std::to_string(k.family_slot) +
           ", material_index: " + std::to_string(k.material_index) + ", x: " + std::to_string(k.x) +
           ", y: " + std::to_string(k.y) + ", mip_level: " + std::to_string(k.mip_level) + " }";
}

FamilyResidencyTracker::FamilyResidencyTracker(std::uint64_t total_budget_bytes, std::uint32_t family_mask,
                                               std::uint64_t page_bytes)
    : page_bytes_(page_bytes), total_budget_bytes_(total_budget_bytes) {
    const std::uint32_t material_bits = family_mask & (kAlbedoBit | kNormalBit | kMaskBit);
    const std::uint64_t enabled = static_cast<std::uint64_t>(std::popcount(material_bits));
    const std::uint64_t share = total_budget_bytes / std::max<std::uint64_t>(enabled, 1);
    for (std::uint32_t f = 0; f < kMaterialFamilyCount; ++f)
        if (material_bits & (1u << f)) stats_[f].budget_bytes = share;
}

void FamilyResidencyTracker::note_access(const TileKey& key) {
    auto& q = queues_[family_index(key.family_slot)];
    const auto it = std::find(q.begin(), q.end(), key);
    if (it == q.end()) return;
    q.erase(it);
    q.push_back(key);
}

void FamilyResidencyTracker::on_insert(const TileKey& key) {
    const std::size_t f = family_index(key.family_slot);
    auto& q = queues_[f];
    if (std::find(q.begin(), q.end(), key) != q.end()) {
        note_access(key);
        return;
    }
    q.push_back(key);
    stats_[f].resident_tiles += 1;
    stats_[f].resident_bytes += page_bytes_;
}

void FamilyResidencyTracker::on_evict(const TileKey& key) {
    const std::size_t f = family_index(key.family_slot);
    auto& q = queues_[f];
    const auto it = std::find(q.begin(), q.end(), key);
    if (it == q.end()) return;
    q.erase(it);
    FamilyStats& s = stats_[f];
    s.resident_tiles = s.resident_tiles > 0 ? s.resident_tiles - 1 : 0;
    s.resident_bytes = s.resident_bytes >= page_bytes_ ? s.resident_bytes - page_bytes_ : 0;
}

std::optional<TileKey> FamilyResidencyTracker::choose_victim(std::uint32_t family_slot) const {
    const std::size_t f = family_index(family_slot);
    const FamilyStats& own = stats_[f];
    // Over its own share: the family pays with its own oldest tile.
    if (own.resident_tiles != 0 && saturating_add(own.resident_bytes, page_bytes_) > own.budget_bytes) {
        if (queues_[f].empty()) return std::nullopt;
        return queues_[f].front();
    }
    std::uint64_t total = page_bytes_;
    for (const FamilyStats& s : stats_) total = saturating_add(total, s.resident_bytes);
    if (total <= total_budget_bytes_) return std::nullopt;
    // The whole budget is spent: the family furthest over its share gives
    // way; on a tie the later family does.
    std::optional<std::size_t> chosen;
    std::uint64_t chosen_excess = 0;
    for (std::size_t i = 0; i < kFamilyCount; ++i) {
        const FamilyStats& s = stats_[i];
        if (s.resident_tiles == 0 || queues_[i].empty()) continue;
        const std::uint64_t excess = s.resident_bytes > s.budget_bytes ? s.resident_bytes - s.budget_bytes : 0;
        if (!chosen || excess >= chosen_excess) {
            chosen = i;
            chosen_excess = excess;
        }
    }
    if (!chosen) return std::nullopt;
    return queues_[*chosen].front();
}

}  // namespace qv::terrain::material_vt
