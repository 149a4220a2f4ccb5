#include "formats/laz/laz_vlr.hpp"

#include "foundation/util/le_bytes.hpp"

namespace qv::formats::laz {

namespace {

// Fixed fields before the item list, and bytes per item.
constexpr std::size_t kFixedBytes = 34;
constexpr std::size_t kItemBytes = 6;

// Reads little-endian fields front to back; reading past the end sets
// `short_` and yields zeros.
class VlrCursor {
public:
    explicit VlrCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    template <class T>
    T take() {
        if (sizeof(T) > bytes_.size() - at_) {
            short_ = true;
            return T{};
        }
        const T value = foundation::util::load_le<T>(bytes_.data() + at_);
        at_ += sizeof(T);
        return value;
    }
    bool cut_short() const noexcept { return short_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool short_ = false;
};

// Whether the engine decodes the item in this version, and the sizes it
// may have (0 for any size: the extra bytes).
bool item_supported(ItemType type, std::uint16_t version) noexcept {
    switch (type) {
        case ItemType::Point14:
        case ItemType::Rgb14:
        case ItemType::RgbNir14:
        case ItemType::Byte14:
        case ItemType::Wavepacket14: return version == 3;
        // LASzip writes the point-wise packet as version 1, lazrs as 2: the
        // two code it alike.
        case ItemType::Wavepacket13: return version == 1 || version == 2;
        case ItemType::Point10:
        case ItemType::GpsTime11:
        case ItemType::Rgb12:
        case ItemType::Byte: return version == 2;
        default: return false;
    }
}

std::uint16_t item_fixed_size(ItemType type) noexcept {
    switch (type) {
        case ItemType::Point14: return 30;
        case ItemType::Rgb14: return 6;
        case ItemType::RgbNir14: return 8;
        case ItemType::Point10: return 20;
        case ItemType::GpsTime11: return 8;
        case ItemType::Rgb12: return 6;
        case ItemType::Wavepacket13:
        case ItemType::Wavepacket14: return 29;
        default: return 0;
    }
}

}  // namespace

std::string item_type_name(std::uint16_t type) {
    static constexpr const char* kNames[] = {"BYTE",    "SHORT",     "INT",   "LONG",         "FLOAT",
                                             "DOUBLE",  "POINT10",   "GPSTIME11", "RGB12",    "WAVEPACKET13",
                                             "POINT14", "RGB14",     "RGBNIR14",  "WAVEPACKET14", "BYTE14"};
    if (type < std::size(kNames)) return kNames[type];
    return "type " + std::to_string(type);
}

std::uint32_t LazVlr::record_length() const noexcept {
    std::uint32_t total = 0;
    for (const LazItem& item : items) total += item.size;
    return total;
}

Result<LazVlr, std::string> parse_laz_vlr(std::span<const std::uint8_t> payload) {
    VlrCursor cursor(payload);
    LazVlr vlr;
    const auto compressor = cursor.take<std::uint16_t>();
    vlr.coder = cursor.take<std::uint16_t>();
    vlr.version_major = cursor.take<std::uint8_t>();
    vlr.version_minor = cursor.take<std::uint8_t>();
    vlr.version_revision = cursor.take<std::uint16_t>();
    vlr.options = cursor.take<std::uint32_t>();
    vlr.chunk_size = cursor.take<std::uint32_t>();
    vlr.special_evlr_count = static_cast<std::int64_t>(cursor.take<std::uint64_t>());
    vlr.special_evlr_offset = static_cast<std::int64_t>(cursor.take<std::uint64_t>());
    const auto item_count = cursor.take<std::uint16_t>();
    if (cursor.cut_short()) return unexpected(std::string("failed to fill whole buffer"));
    // The count is checked against the payload before the list is reserved.
    if (payload.size() - kFixedBytes < std::size_t{item_count} * kItemBytes)
        return unexpected(std::string("failed to fill whole buffer"));
    if (compressor < 1 || compressor > 3) return unexpected("unsupported compressor " + std::to_string(compressor));
    vlr.compressor = static_cast<Compressor>(compressor);
    if (vlr.coder != 0) return unexpected("unsupported coder " + std::to_string(vlr.coder));
    vlr.items.reserve(item_count);
    for (std::uint16_t i = 0; i < item_count; ++i) {
        const auto type = cursor.take<std::uint16_t>();
        const auto size = cursor.take<std::uint16_t>();
        const auto version = cursor.take<std::uint16_t>();
        const auto item_type = static_cast<ItemType>(type);
        if (type > static_cast<std::uint16_t>(ItemType::Byte14) || !item_supported(item_type, version))
            return unexpected("unsupported item " + item_type_name(type) + " version " + std::to_string(version));
        const std::uint16_t fixed = item_fixed_size(item_type);
        if ((fixed != 0 && size != fixed) || size == 0)
            return unexpected("item " + item_type_name(type) + " of " + std::to_string(size) + " bytes");
        vlr.items.push_back(LazItem{item_type, size, version});
    }
    // A record begins with its point: the layered point of LAS 1.4 for the
    // layered compressor, the older point for the point-wise ones.
    const ItemType first = vlr.compressor == Compressor::LayeredChunked ? ItemType::Point14 : ItemType::Point10;
    if (vlr.items.empty() || vlr.items.front().type != first)
        return unexpected("the item list does not begin with " + item_type_name(static_cast<std::uint16_t>(first)));
    return vlr;
}

}  // namespace qv::formats::laz
