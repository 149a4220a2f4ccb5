// The optional item decoders of a LAZ point record: each item kind may stand
// once in a record's item list, and its bytes start where the items before it
// end. And what both chunk decoders do alike: lay the items out, and decode a
// chunk's records one after the other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "formats/laz/laz_vlr.hpp"

namespace qv::formats::laz {

// Makes the item's decoder from its arguments and notes its offset in the
// record; "two <what> items" when the list names the kind again.
template <class Decoder, class... Args>
Result<void, std::string> claim_item(std::optional<Decoder>& slot, std::size_t& slot_offset, std::size_t offset,
                                     const char* what, Args&&... args) {
    if (slot) return unexpected("two " + std::string(what) + " items");
    slot.emplace(std::forward<Args>(args)...);
    slot_offset = offset;
    return {};
}

// Lays the items out one after the other: `place(item, offset)` claims the
// item's slot at its offset or refuses the item. The record's length, or
// the first refusal.
template <class Place>
Result<std::uint32_t, std::string> lay_out_items(std::span<const LazItem> items, Place place) {
    std::size_t offset = 0;
    for (const LazItem& item : items) {
        if (auto placed = place(item, offset); !placed) return unexpected(std::move(placed).error());
        offset += item.size;
    }
    return static_cast<std::uint32_t>(offset);
}

// Every record of an opened chunk, in order; "record <i>: " and the
// decoder's refusal otherwise. The count is the caller's and the chunk may
// end early: memory grows with the records actually decoded, not with the
// count.
template <class ChunkDecoder>
Result<std::vector<std::uint8_t>, std::string> decode_records(ChunkDecoder& decoder, std::uint32_t point_count) {
    const std::uint32_t length = decoder.record_length();
    std::vector<std::uint8_t> records;
    records.reserve(std::min<std::size_t>(std::size_t{point_count} * length, std::size_t{1} << 20));
    for (std::uint32_t i = 0; i < point_count; ++i) {
        records.resize(records.size() + length);
        auto done = decoder.next(std::span<std::uint8_t>(records.data() + records.size() - length, length));
        if (!done) return unexpected("record " + std::to_string(i) + ": " + done.error());
    }
    return records;
}

}  // namespace qv::formats::laz
