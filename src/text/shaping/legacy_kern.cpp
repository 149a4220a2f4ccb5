#include "text/shaping/legacy_kern.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "text/shaping/byte_reader.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

namespace {

struct KernSubtable {
    std::span<const std::uint8_t> bytes;  // header included: format offsets count from its start
    std::size_t data = 0;                 // where the format's own fields begin
    std::uint8_t format = 0;
    bool used = false;
};

std::optional<std::int16_t> kern_format0(const ByteReader& r, std::size_t data, std::uint16_t left,
                                         std::uint16_t right) {
    if (!r.fits(data, 8)) return std::nullopt;
    const std::size_t first = data + 8;
    // A cut subtable keeps the records that fit (they are sorted, so the
    // search stays right over them).
    const std::size_t pairs = std::min<std::size_t>(r.u16_at(data), (r.size() - first) / 6);
    const std::uint32_t key = (std::uint32_t(left) << 16) | right;
    std::size_t lo = 0, hi = pairs;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::uint32_t at = r.u32_at(first + mid * 6);
        if (at == key) return static_cast<std::int16_t>(r.u16_at(first + mid * 6 + 4));
        if (at < key) lo = mid + 1; else hi = mid;
    }
    return std::nullopt;
}

// A class table: first glyph, glyph count, one 16-bit value per glyph.
std::optional<std::uint16_t> kern_class_value(const ByteReader& r, std::size_t table, std::uint16_t glyph) {
    if (!r.fits(table, 4)) return std::nullopt;
    const std::uint16_t first = r.u16_at(table);
    const std::uint16_t count = r.u16_at(table + 2);
    if (glyph < first || glyph - first >= count) return std::nullopt;
    const std::size_t at = table + 4 + std::size_t(glyph - first) * 2;
    if (!r.fits(at, 2)) return std::nullopt;
    return r.u16_at(at);
}

// Class values are byte offsets: the left one to a row counted from the
// subtable's start, the right one into the row.
std::optional<std::int16_t> kern_format2(const ByteReader& r, std::size_t data, std::uint16_t left,
                                         std::uint16_t right) {
    if (!r.fits(data, 8)) return std::nullopt;
    const std::size_t left_table = r.u16_at(data + 2);
    const std::size_t right_table = r.u16_at(data + 4);
    const std::size_t array = r.u16_at(data + 6);
    const auto row = kern_class_value(r, left_table, left);
    const auto column = kern_class_value(r, right_table, right);
    if (!row || !column || *row < array) return std::nullopt;
    const std::size_t at = std::size_t(*row) + *column;
    if (!r.fits(at, 2)) return std::nullopt;
    return static_cast<std::int16_t>(r.u16_at(at));
}

std::optional<std::int16_t> kern_format3(const ByteReader& r, std::size_t data, std::uint16_t left,
                                         std::uint16_t right) {
    if (!r.fits(data, 6)) return std::nullopt;
    const std::size_t glyph_count = r.u16_at(data);
    const auto byte_at = [&](std::size_t at) { return r.bytes()[at]; };
    const std::size_t value_count = byte_at(data + 2);
    const std::size_t left_classes = byte_at(data + 3);
    const std::size_t right_classes = byte_at(data + 4);
    const std::size_t values = data + 6;
    const std::size_t left_class = values + value_count * 2;
    const std::size_t right_class = left_class + glyph_count;
    const std::size_t kern_index = right_class + glyph_count;
    const std::size_t cells = left_classes * right_classes;
    if (!r.fits(values, value_count * 2 + glyph_count * 2 + cells)) return std::nullopt;
    if (left >= glyph_count || right >= glyph_count) return std::nullopt;
    const std::size_t l = byte_at(left_class + left);
    const std::size_t rc = byte_at(right_class + right);
    if (l > left_classes || rc > right_classes) return std::nullopt;
    const std::size_t cell = l * right_classes + rc;
    if (cell >= cells) return std::nullopt;
    const std::size_t index = byte_at(kern_index + cell);
    if (index >= value_count) return std::nullopt;
    return static_cast<std::int16_t>(r.u16_at(values + index * 2));
}

std::optional<std::int16_t> kern_value(const KernSubtable& s, std::uint16_t left, std::uint16_t right) {
    const ByteReader r(s.bytes);
    switch (s.format) {
        case 0: return kern_format0(r, s.data, left, right);
        case 2: return kern_format2(r, s.data, left, right);
        case 3: return kern_format3(r, s.data, left, right);
        default: return std::nullopt;  // the state machine of format 1 is not run
    }
}

// The subtables in table order, each cut to its stated length and to the
// table; reading stops at the first header that does not fit.
std::vector<KernSubtable> kern_subtables(std::span<const std::uint8_t> kern) {
    const ByteReader r(kern);
    std::vector<KernSubtable> out;
    if (!r.fits(0, 4)) return out;
    const bool apple = r.u16_at(0) == 1 && r.u16_at(2) == 0;
    std::size_t count = 0, at = 0;
    if (apple) {
        if (!r.fits(0, 8)) return out;
        count = r.u32_at(4);
        at = 8;
    } else if (r.u16_at(0) == 0) {
        count = r.u16_at(2);
        at = 4;
    } else {
        return out;
    }
    // Every subtable header takes at least 6 bytes, which caps the count.
    for (std::size_t i = 0; i < count && r.fits(at, apple ? 8 : 6); ++i) {
        KernSubtable s;
        std::size_t length = 0;
        if (apple) {
            length = r.u32_at(at);
            const std::uint16_t coverage = r.u16_at(at + 4);
            s.format = static_cast<std::uint8_t>(coverage & 0xFF);
            // 0x8000 vertical, 0x4000 cross-stream, 0x2000 variation.
            s.used = (coverage & 0xE000) == 0;
            s.data = 8;
        } else {
            length = r.u16_at(at + 2);
            const std::uint16_t coverage = r.u16_at(at + 4);
            s.format = static_cast<std::uint8_t>(coverage >> 8);
            // 0x0001 horizontal, 0x0004 cross-stream.
            s.used = (coverage & 0x0001) && !(coverage & 0x0004);
            s.data = 6;
            // The 16-bit length of a subtable over 64 KiB wraps (font tools
            // write it so): a format 0 subtable's size follows from its pair
            // count when that agrees with the stated length modulo 2^16, and
            // the last subtable runs to the end of the table.
            if (s.format == 0 && r.fits(at + 6, 2)) {
                const std::size_t sized = 6 + 8 + std::size_t(r.u16_at(at + 6)) * 6;
                if ((sized & 0xFFFF) == length) length = sized;
            }
            if (i + 1 == count) length = std::max(length, kern.size() - at);
        }
        if (length < s.data) break;
        const std::size_t end = std::min(kern.size(), at + length);
        s.bytes = kern.subspan(at, end - at);
        out.push_back(s);
        at += length;
    }
    return out;
}

}  // namespace

Result<void, TextError> apply_kern_table(std::span<const std::uint8_t> kern, std::vector<PositioningGlyph>& buffer) {
    if (buffer.size() < 2) return {};
    for (const KernSubtable& s : kern_subtables(kern)) {
        if (!s.used) continue;
        for (std::size_t i = 0; i + 1 < buffer.size(); ++i) {
            const auto value = kern_value(s, buffer[i].glyph_id, buffer[i + 1].glyph_id);
            if (!value) continue;
            const std::int64_t sum = std::int64_t(buffer[i].x_advance) + *value;
            if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max()) {
                return unexpected(TextError::malformed("kern positioning overflow"));
            }
            buffer[i].x_advance = static_cast<std::int32_t>(sum);
        }
    }
    return {};
}

Result<void, TextError> apply_legacy_kern(const text::font::ParsedFace& face, std::vector<PositioningGlyph>& buffer) {
    if (buffer.size() < 2 || face.shared_table(make_tag("GPOS"))) return {};
    const auto kern = face.shared_table(make_tag("kern"));
    if (!kern) return {};
    return apply_kern_table(*kern, buffer);
}

}  // namespace qv::text::shaping
