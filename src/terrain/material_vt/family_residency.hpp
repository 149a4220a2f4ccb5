// Per-family shares of the residency budget: which tiles of each family
// are resident, oldest first, what they cost, and which tile must leave
// before one more fits. Shared by the material families (albedo, normal,
// mask) and the height family of height streaming (slot 3).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace qv::terrain::material_vt {

inline constexpr std::uint32_t kAlbedoSlot = 0;
inline constexpr std::uint32_t kNormalSlot = 1;
inline constexpr std::uint32_t kMaskSlot = 2;
inline constexpr std::uint32_t kHeightSlot = 3;
inline constexpr std::size_t kFamilyCount = 4;
inline constexpr std::uint32_t kMaterialFamilyCount = 3;

// Bits of a family mask.
inline constexpr std::uint32_t kAlbedoBit = 1u << 0;
inline constexpr std::uint32_t kNormalBit = 1u << 1;
inline constexpr std::uint32_t kMaskBit = 1u << 2;

struct TileKey {
    std::uint32_t family_slot = 0;
    std::uint32_t material_index = 0;
    std::uint32_t x = 0;  // tile coordinates at mip_level
    std::uint32_t y = 0;
    std::uint32_t mip_level = 0;  // 0 = finest
    bool operator==(const TileKey&) const = default;
};

struct TileKeyHash {
    std::size_t operator()(const TileKey& key) const noexcept;
};

// By family, material, mip, then y, then x: the order of sorted key lists.
bool tile_key_less(const TileKey& a, const TileKey& b) noexcept;

// "TileKey { family_slot: 0, material_index: 1, x: 2, y: 3, mip_level: 4 }".
std::string debug_text(const TileKey& key);

// Slots past the height family share its bookkeeping.
constexpr std::size_t family_index(std::uint32_t family_slot) noexcept {
    return family_slot < kHeightSlot ? family_slot : kHeightSlot;
}

struct FamilyStats {
    std::uint64_t resident_bytes = 0;
    std::uint64_t budget_bytes = 0;
    std::uint32_t resident_tiles = 0;
};

class FamilyResidencyTracker {
public:
    // Each family of the mask among albedo, normal and mask gets an equal
    // share of the total; the others, and the height family, get nothing.
    FamilyResidencyTracker(std::uint64_t total_budget_bytes, std::uint32_t family_mask, std::uint64_t page_bytes);

    void note_access(const TileKey& key);
    void on_insert(const TileKey& key);
    void on_evict(const TileKey& key);
    // The tile to evict before one more tile of this family fits, if any;
    // asked again after each eviction.
    std::optional<TileKey> choose_victim(std::uint32_t family_slot) const;

    const FamilyStats& stats(std::size_t index) const { return stats_[index]; }
    const std::deque<TileKey>& queue(std::size_t index) const { return queues_[index]; }
    std::uint64_t page_bytes() const noexcept { return page_bytes_; }
    std::uint64_t total_budget_bytes() const noexcept { return total_budget_bytes_; }

private:
    std::array<std::deque<TileKey>, kFamilyCount> queues_;  // front: least recently used
    std::uint64_t page_bytes_ = 0;
    std::uint64_t total_budget_bytes_ = 0;
    std::array<FamilyStats, kFamilyCount> stats_{};
};

}  // namespace qv::terrain::material_vt
