/*
 * Turns one tile into the byte leaf, JSON record and source-table row that a seal holds, and
 * supplies two orderings, the bytewise one comparing the same encoding that becomes the Merkle
 * leaf.
 */
#include "repro/provenance/contributing_tile.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <tuple>

#include "repro/provenance/little_endian.hpp"

namespace qv::repro::provenance {

std::string_view family_name(std::uint32_t family_slot) noexcept {
    switch (family_slot) {
        case 0: return "albedo";
        case 1: return "normal";
        case 2: return "mask";
        default: return "unknown";
    }
}

TileLeaf tile_leaf(const ContributingTile& tile) {
    // The tag fills bytes 0 to 3; five 4-byte integers then end at 24 and the 32-byte hash ends at
    // 56, so no byte is left unset.
    TileLeaf leaf{'V', 'T', 'L', 'F'};
    put_u32_le(leaf.data() + 4, tile.family_slot);
    put_u32_le(leaf.data() + 8, tile.source_id);
    put_u32_le(leaf.data() + 12, tile.tile_x);
    put_u32_le(leaf.data() + 16, tile.tile_y);
    put_u32_le(leaf.data() + 20, tile.mip_level);
    std::copy(tile.content_hash.begin(), tile.content_hash.end(), leaf.begin() + 24);
    return leaf;
}

nlohmann::json tile_record(const ContributingTile& tile) {
    nlohmann::json record = nlohmann::json::object();
    record["content_hash"] = to_hex(tile.content_hash);
    record["family"] = std::string(family_name(tile.family_slot));
    record["family_slot"] = tile.family_slot;
    record["mip_level"] = tile.mip_level;
    record["source_id"] = tile.source_id;
    record["tile_x"] = tile.tile_x;
    record["tile_y"] = tile.tile_y;
    return record;
}

SourceTableEntry source_table_entry(const ContributingTile& tile) {
    return {tile.source_id, tile.family_slot, tile.content_hash};
}

// Slot 256 encodes as 00 01 00 00 and slot 1 as 01 00 00 00, so the first byte after the tag
// decides.
bool leaf_order_less(const ContributingTile& a, const ContributingTile& b) { return tile_leaf(a) < tile_leaf(b); }

bool feedback_order_less(const ContributingTile& a, const ContributingTile& b) {
    // The content hash takes no part: tiles that differ in it alone rank as equivalent.
    return std::tie(a.family_slot, a.source_id, a.mip_level, a.tile_y, a.tile_x) <
           std::tie(b.family_slot, b.source_id, b.mip_level, b.tile_y, b.tile_x);
}

}  // namespace qv::repro::provenance
