#include "text/shaping/gpos_validation.hpp"

#include <bit>
#include <span>

#include "text/shaping/byte_reader.hpp"

namespace qv::text::shaping {

namespace {

constexpr const char* kBadSubtable = "GPOS subtable";

ByteReader gpos_reader(const std::uint8_t* bytes, std::size_t length) {
    return ByteReader(std::span<const std::uint8_t>(bytes, bytes ? length : 0));
}

Result<void, TextError> validate_mark_array(const std::uint8_t* bytes, std::size_t length, std::size_t subtable) {
    const ByteReader r = gpos_reader(bytes, length);
    auto offset = r.u16(subtable + 8);
    if (!offset) return unexpected(offset.error());
    const std::size_t array = subtable + *offset;
    auto count = r.u16(array);
    if (!count) return unexpected(count.error());
    if (auto fit = r.need(array + 2, std::size_t(*count) * 4); !fit) return fit;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t record = array + 2 + i * 4;
        if (auto ok = validate_anchor(bytes, length, array, r.u16_at(record + 2)); !ok) return ok;
    }
    return {};
}

Result<void, TextError> validate_single(const ByteReader& r, const std::uint8_t* bytes, std::size_t length,
                                        std::size_t subtable) {
    if (auto fit = r.need(subtable, 6); !fit) return fit;
    const std::uint16_t format = r.u16_at(subtable);
    const std::uint16_t value_format = r.u16_at(subtable + 4);
    const std::size_t size = value_record_size(value_format);
    if (format == 1) return validate_value(bytes, length, subtable, subtable + 6, value_format);
    if (format != 2) return unexpected(TextError::malformed(kBadSubtable));
    auto count = r.u16(subtable + 6);
    if (!count) return unexpected(count.error());
    if (auto fit = r.need(subtable + 8, std::size_t(*count) * size); !fit) return fit;
    for (std::size_t i = 0; i < *count; ++i) {
        if (auto ok = validate_value(bytes, length, subtable, subtable + 8 + i * size, value_format); !ok) return ok;
    }
    return {};
}

Result<void, TextError> validate_pair(const ByteReader& r, const std::uint8_t* bytes, std::size_t length,
                                      std::size_t subtable) {
    if (auto fit = r.need(subtable, 8); !fit) return fit;
    const std::uint16_t format = r.u16_at(subtable);
    const std::uint16_t format1 = r.u16_at(subtable + 4);
    const std::uint16_t format2 = r.u16_at(subtable + 6);
    const std::size_t size1 = value_record_size(format1);
    const std::size_t pair_size = size1 + value_record_size(format2);
    if (format == 1) {
        auto set_count = r.u16(subtable + 8);
        if (!set_count) return unexpected(set_count.error());
        if (auto fit = r.need(subtable + 10, std::size_t(*set_count) * 2); !fit) return fit;
        for (std::size_t s = 0; s < *set_count; ++s) {
            const std::size_t set = subtable + r.u16_at(subtable + 10 + s * 2);
            auto records = r.u16(set);
            if (!records) return unexpected(records.error());
            const std::size_t record_size = 2 + pair_size;
            if (auto fit = r.need(set + 2, std::size_t(*records) * record_size); !fit) return fit;
            for (std::size_t i = 0; i < *records; ++i) {
                const std::size_t record = set + 2 + i * record_size;
                // Device offsets of these records count from their PairSet,
                // as fonts write them (class records count from the subtable).
                if (auto ok = validate_value(bytes, length, set, record + 2, format1); !ok) return ok;
                if (auto ok = validate_value(bytes, length, set, record + 2 + size1, format2); !ok) return ok;
            }
        }
        return {};
    }
    if (format != 2) return unexpected(TextError::malformed(kBadSubtable));
    if (auto fit = r.need(subtable, 16); !fit) return fit;
    const std::size_t records = std::size_t(r.u16_at(subtable + 12)) * r.u16_at(subtable + 14);
    if (auto fit = r.need(subtable + 16, records * pair_size); !fit) return fit;
    // Records of no bytes hold nothing to check; the counts alone could
    // otherwise ask for 2^32 empty checks.
    if (pair_size == 0) return {};
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t record = subtable + 16 + i * pair_size;
        if (auto ok = validate_value(bytes, length, subtable, record, format1); !ok) return ok;
        if (auto ok = validate_value(bytes, length, subtable, record + size1, format2); !ok) return ok;
    }
    return {};
}

// The head every mark attachment layout shares: format 1, the class count
// and the mark array; gives the class count.
Result<std::uint16_t, TextError> validate_mark_head(const ByteReader& r, const std::uint8_t* bytes, std::size_t length,
                                                    std::size_t subtable) {
    auto format = r.u16(subtable);
    if (!format) return unexpected(format.error());
    if (*format != 1) return unexpected(TextError::malformed(kBadSubtable));
    if (auto fit = r.need(subtable, 10); !fit) return unexpected(fit.error());
    const std::uint16_t class_count = r.u16_at(subtable + 6);
    if (auto ok = validate_mark_array(bytes, length, subtable); !ok) return unexpected(ok.error());
    return class_count;
}

// Format, coverage, then an entry and an exit anchor offset per covered glyph.
Result<void, TextError> validate_cursive(const ByteReader& r, const std::uint8_t* bytes, std::size_t length,
                                         std::size_t subtable) {
    if (auto fit = r.need(subtable, 6); !fit) return fit;
    if (r.u16_at(subtable) != 1) return unexpected(TextError::malformed(kBadSubtable));
    const std::size_t count = r.u16_at(subtable + 4);
    return validate_anchor_offsets(bytes, length, subtable, subtable + 6, 2 * count);
}

// Mark-to-base and mark-to-mark share one layout.
Result<void, TextError> validate_mark_attachment(const ByteReader& r, const std::uint8_t* bytes, std::size_t length,
                                                 std::size_t subtable) {
    auto head = validate_mark_head(r, bytes, length, subtable);
    if (!head) return unexpected(head.error());
    const std::uint16_t class_count = *head;
    auto target = r.u16(subtable + 10);
    if (!target) return unexpected(target.error());
    return validate_anchor_matrix(bytes, length, subtable + *target, class_count);
}

Result<void, TextError> validate_mark_ligature(const ByteReader& r, const std::uint8_t* bytes, std::size_t length,
                                               std::size_t subtable) {
    auto head = validate_mark_head(r, bytes, length, subtable);
    if (!head) return unexpected(head.error());
    const std::uint16_t class_count = *head;
    auto offset = r.u16(subtable + 10);
    if (!offset) return unexpected(offset.error());
    const std::size_t array = subtable + *offset;
    auto ligatures = r.u16(array);
    if (!ligatures) return unexpected(ligatures.error());
    if (auto fit = r.need(array + 2, std::size_t(*ligatures) * 2); !fit) return fit;
    for (std::size_t i = 0; i < *ligatures; ++i) {
        const std::size_t attach = array + r.u16_at(array + 2 + i * 2);
        auto components = r.u16(attach);
        if (!components) return unexpected(components.error());
        const std::size_t count = std::size_t(*components) * class_count;
        if (auto ok = validate_anchor_offsets(bytes, length, attach, attach + 2, count); !ok) return ok;
    }
    return {};
}

}  // namespace

std::size_t value_record_size(std::uint16_t value_format) {
    return 2 * static_cast<std::size_t>(std::popcount(static_cast<unsigned>(value_format & 0x00FF)));
}

Result<void, TextError> validate_subtable(const std::uint8_t* bytes, std::size_t length, std::uint16_t lookup_type,
                                          std::size_t subtable) {
    const ByteReader r = gpos_reader(bytes, length);
    switch (lookup_type) {
        case 1: return validate_single(r, bytes, length, subtable);
        case 2: return validate_pair(r, bytes, length, subtable);
        case 3: return validate_cursive(r, bytes, length, subtable);
        case 4:
        case 6: return validate_mark_attachment(r, bytes, length, subtable);
        case 5: return validate_mark_ligature(r, bytes, length, subtable);
        default: return {};
    }
}

Result<void, TextError> validate_value(const std::uint8_t* bytes, std::size_t length, std::size_t subtable,
                                       std::size_t record, std::uint16_t value_format) {
    const ByteReader r = gpos_reader(bytes, length);
    if (auto fit = r.need(record, value_record_size(value_format)); !fit) return fit;
    for (std::uint16_t flag = 0x0010; flag <= 0x0080; flag = static_cast<std::uint16_t>(flag << 1)) {
        if (!(value_format & flag)) continue;
        // The field sits after every lower format bit's field.
        const std::size_t field = record + value_record_size(static_cast<std::uint16_t>(value_format & (flag - 1)));
        auto offset = r.u16(field);
        if (!offset) return unexpected(offset.error());
        if (auto ok = validate_device(bytes, length, subtable, *offset); !ok) return ok;
    }
    return {};
}

Result<void, TextError> validate_anchor(const std::uint8_t* bytes, std::size_t length, std::size_t base,
                                        std::uint16_t anchor_offset) {
    if (anchor_offset == 0) return {};
    const ByteReader r = gpos_reader(bytes, length);
    const std::size_t anchor = base + anchor_offset;
    auto format = r.u16(anchor);
    if (!format) return unexpected(format.error());
    switch (*format) {
        case 1: return r.need(anchor, 6);
        case 2: return r.need(anchor, 8);
        case 3: {
            if (auto fit = r.need(anchor, 10); !fit) return fit;
            if (auto ok = validate_device(bytes, length, anchor, r.u16_at(anchor + 6)); !ok) return ok;
            return validate_device(bytes, length, anchor, r.u16_at(anchor + 8));
        }
        default: return unexpected(TextError::malformed(kBadSubtable));
    }
}

Result<void, TextError> validate_device(const std::uint8_t* bytes, std::size_t length, std::size_t base,
                                        std::uint16_t device_offset) {
    if (device_offset == 0) return {};
    const ByteReader r = gpos_reader(bytes, length);
    const std::size_t device = base + device_offset;
    if (auto fit = r.need(device, 6); !fit) return fit;
    const std::uint16_t start_size = r.u16_at(device);
    const std::uint16_t end_size = r.u16_at(device + 2);
    const std::uint16_t delta_format = r.u16_at(device + 4);
    if (delta_format == 0x8000) return {};
    if (delta_format < 1 || delta_format > 3 || end_size < start_size) {
        return unexpected(TextError::malformed(kBadSubtable));
    }
    // Formats 1, 2 and 3 pack 8, 4 and 2 values into each 16-bit word.
    const std::size_t per_word = std::size_t(16) >> delta_format;
    const std::size_t values = std::size_t(end_size) - start_size + 1;
    const std::size_t words = (values + per_word - 1) / per_word;
    return r.need(device + 6, words * 2);
}

Result<void, TextError> validate_anchor_matrix(const std::uint8_t* bytes, std::size_t length, std::size_t array,
                                               std::uint16_t class_count) {
    const ByteReader r = gpos_reader(bytes, length);
    auto rows = r.u16(array);
    if (!rows) return unexpected(rows.error());
    return validate_anchor_offsets(bytes, length, array, array + 2, std::size_t(*rows) * class_count);
}

Result<void, TextError> validate_anchor_offsets(const std::uint8_t* bytes, std::size_t length, std::size_t base,
                                                std::size_t first, std::size_t count) {
    const ByteReader r = gpos_reader(bytes, length);
    if (auto fit = r.need(first, count * 2); !fit) return fit;
    for (std::size_t i = 0; i < count; ++i) {
        if (auto ok = validate_anchor(bytes, length, base, r.u16_at(first + i * 2)); !ok) return ok;
    }
    return {};
}

}  // namespace qv::text::shaping
