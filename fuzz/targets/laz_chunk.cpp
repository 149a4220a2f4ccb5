// One LAZ chunk: the item list comes from the first bytes, the point count
// from the next two, the chunk from the rest. Byte 4 chooses the coding:
// layered (LAS 1.4 points) or point by point (the older point formats).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/laz/layered_chunk_decoder.hpp"
#include "formats/laz/laz_vlr.hpp"
#include "formats/laz/pointwise_chunk_decoder.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::formats::laz;
    if (size < 6) return 0;
    // Byte 0: the items after the point; byte 1: extra bytes (0 for none);
    // bytes 2..3: point count, kept small so that one input stays fast.
    const bool pointwise = (data[4] & 1) != 0;
    std::vector<LazItem> items;
    if (pointwise) {
        // Bit 0: GPS time, bit 1: colour, bit 2: an item the coding does not have.
        items.push_back({ItemType::Point10, 20, 2});
        if (data[0] & 1) items.push_back({ItemType::GpsTime11, 8, 2});
        if (data[0] & 2) items.push_back({ItemType::Rgb12, 6, 2});
        if (data[0] & 4) items.push_back({ItemType::Point14, 30, 3});
        if (data[1] != 0) items.push_back({ItemType::Byte, static_cast<std::uint16_t>(data[1]), 2});
    } else {
        // Colour item: none, RGB14, RGBNIR14 or an unsupported type.
        items.push_back({ItemType::Point14, 30, 3});
        switch (data[0] & 3) {
            case 1: items.push_back({ItemType::Rgb14, 6, 3}); break;
            case 2: items.push_back({ItemType::RgbNir14, 8, 3}); break;
            case 3: items.push_back({ItemType::Point10, 20, 2}); break;
            default: break;
        }
        if (data[1] != 0) items.push_back({ItemType::Byte14, static_cast<std::uint16_t>(data[1]), 3});
    }
    const std::uint32_t count = (static_cast<std::uint32_t>(data[2]) | (static_cast<std::uint32_t>(data[3]) << 8)) & 0x3FFF;
    const std::span<const std::uint8_t> chunk(data + 6, size - 6);
    auto records = pointwise ? decode_pointwise_chunk(chunk, items, count) : decode_layered_chunk(chunk, items, count);
    if (!records) return 0;
    std::uint32_t length = 0;
    for (const LazItem& item : items) length += item.size;
    QV_FUZZ_CHECK(records->size() == std::size_t{count} * length);
    return 0;
}
