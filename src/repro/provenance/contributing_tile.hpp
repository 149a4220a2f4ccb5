// One material tile that contributed to a render, and the forms a
// provenance seal gives it: its 56-byte Merkle leaf, its JSON record and its
// source-table entry.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <string_view>

#include "repro/provenance/digest.hpp"

namespace qv::repro::provenance {

struct ContributingTile {
    Digest content_hash{};          // SHA-256 of the tile's content
    std::uint32_t family_slot = 0;  // 0 albedo, 1 normal, 2 mask
    std::uint32_t source_id = 0;
    std::uint32_t tile_x = 0;
    std::uint32_t tile_y = 0;
    std::uint32_t mip_level = 0;

    bool operator==(const ContributingTile&) const = default;
};

inline constexpr std::uint32_t kAlbedoFamilySlot = 0;

// "albedo", "normal", "mask", or "unknown" for any other slot.
std::string_view family_name(std::uint32_t family_slot) noexcept;

using TileLeaf = std::array<std::uint8_t, 56>;

// "VTLF", then family_slot, source_id, tile_x, tile_y and mip_level as
// 32-bit little-endian integers, then the content hash.
TileLeaf tile_leaf(const ContributingTile& tile);

// {"content_hash", "family", "family_slot", "mip_level", "source_id",
// "tile_x", "tile_y"}, the hash as 64 hexadecimal digits.
nlohmann::json tile_record(const ContributingTile& tile);

// What the seal's source table says of a tile: which content a source gives
// to which family.
struct SourceTableEntry {
    std::uint32_t source_id = 0;
    std::uint32_t family_slot = 0;
    Digest content_hash{};

    // By source, then slot (numerically), then hash (bytewise).
    auto operator<=>(const SourceTableEntry&) const = default;
};

SourceTableEntry source_table_entry(const ContributingTile& tile);

// Order of the leaf encodings, bytewise. The numbers being little-endian,
// this is not numeric order: slot 256 sorts before slot 1.
bool leaf_order_less(const ContributingTile& a, const ContributingTile& b);

// Numeric order by family_slot, source_id, mip_level, tile_y, tile_x: the
// order in which virtual-texture feedback lists its tiles.
bool feedback_order_less(const ContributingTile& a, const ContributingTile& b);

}  // namespace qv::repro::provenance
