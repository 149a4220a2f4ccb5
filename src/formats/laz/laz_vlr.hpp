// The description of a LAZ file's compression, as its laszip record states
// it: the compressor, the coder, the version that wrote it, the chunking and
// the list of items each point record is made of. Only what the engine's
// decoder reads is accepted; anything else is refused by name, so that a
// file is never decoded as something it is not.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"

namespace qv::formats::laz {

enum class Compressor : std::uint16_t { None = 0, PointWise = 1, PointWiseChunked = 2, LayeredChunked = 3 };

enum class ItemType : std::uint16_t {
    Byte = 0,
    Short = 1,
    Integer = 2,
    Long = 3,
    Float = 4,
    Double = 5,
    Point10 = 6,
    GpsTime11 = 7,
    Rgb12 = 8,
    Wavepacket13 = 9,
    Point14 = 10,
    Rgb14 = 11,
    RgbNir14 = 12,
    Wavepacket14 = 13,
    Byte14 = 14,
};

// "POINT14", "RGB14", ...; "type N" for a number no item has.
std::string item_type_name(std::uint16_t type);

struct LazItem {
    ItemType type = ItemType::Point14;
    std::uint16_t size = 0;     // bytes of the item in a record
    std::uint16_t version = 0;  // of the item's coding
};

// A chunk size of this value marks chunks of varying point counts, each
// listed in the chunk table.
inline constexpr std::uint32_t kVariableChunkSize = 0xFFFFFFFFu;

struct LazVlr {
    Compressor compressor = Compressor::LayeredChunked;
    std::uint16_t coder = 0;  // 0: arithmetic, the only one there is
    std::uint8_t version_major = 0;
    std::uint8_t version_minor = 0;
    std::uint16_t version_revision = 0;
    std::uint32_t options = 0;
    std::uint32_t chunk_size = 0;
    std::int64_t special_evlr_count = -1;
    std::int64_t special_evlr_offset = -1;
    std::vector<LazItem> items;

    bool variable_chunks() const noexcept { return chunk_size == kVariableChunkSize; }
    // Bytes of one decoded record: the sum of the item sizes.
    std::uint32_t record_length() const noexcept;
};

// The laszip record's payload. Errors are plain texts (a caller puts them
// behind its own lead): "failed to fill whole buffer" for a payload cut
// short, "unsupported compressor N", "unsupported coder N", "unsupported
// item NAME version V", "item NAME of N bytes" for a size the item cannot
// have.
Result<LazVlr, std::string> parse_laz_vlr(std::span<const std::uint8_t> payload);

}  // namespace qv::formats::laz
