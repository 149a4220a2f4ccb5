/*
 * Reads image directories and the tag values they point to. read_directory loads one directory,
 * and TiffDirectoryChain::next follows the offsets from each to the one after it. An entry tells
 * only where its value lies; read_value or read_leading_values fetches the raw bytes into a
 * TiffValue, whose methods convert them by field type and byte order. Counts declared by the file
 * are held to fixed limits before they size a read.
 */
#include "formats/tiff/tiff_directory.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "formats/tiff/tiff_values.hpp"

namespace qv::formats::tiff {

namespace {

// Signed types are left out because read_uint would misread them: an SSHORT of -1 would come out
// as 65535.
bool is_integer_type(std::uint16_t type) {
    using namespace field_type;
    return type == kByte || type == kShort || type == kLong || type == kLong8 || type == kIfd || type == kIfd8;
}

std::string tag_text(std::uint16_t tag) { return "TIFF tag " + std::to_string(tag); }

std::string type_name(std::uint16_t type) {
    switch (type) {
        case 1: return "BYTE";
        case 2: return "ASCII";
        case 3: return "SHORT";
        case 4: return "LONG";
        case 5: return "RATIONAL";
        case 6: return "SBYTE";
        case 7: return "UNDEFINED";
        case 8: return "SSHORT";
        case 9: return "SLONG";
        case 10: return "SRATIONAL";
        case 11: return "FLOAT";
        case 12: return "DOUBLE";
        case 13: return "IFD";
        case 16: return "LONG8";
        case 17: return "SLONG8";
        case 18: return "IFD8";
        default: return "type " + std::to_string(type);
    }
}

TiffError wrong_type(std::uint16_t tag, std::uint16_t type, const char* expected) {
    return TiffError::malformed(tag_text(tag) + " holds " + type_name(type) + " values, expected " + expected);
}

}  // namespace

// When a tag occurs twice, the first entry wins. The pointer refers into entries_, so it must not
// be used after the directory is replaced.
const TiffEntry* TiffDirectory::find(std::uint16_t tag) const noexcept {
    for (const TiffEntry& entry : entries_) {
        if (entry.tag == tag) return &entry;
    }
    return nullptr;
}

std::optional<std::string> entry_count_refusal(std::uint64_t offset, std::uint64_t entry_count) {
    if (entry_count <= kMaxDirectoryEntries) return std::nullopt;
    return "IFD at offset " + std::to_string(offset) + " declares " + std::to_string(entry_count) +
           " entries, more than the " + std::to_string(kMaxDirectoryEntries) + " a directory may hold";
}

TiffResult<TiffDirectory> read_directory(ByteSource& source, const TiffHeader& header, std::uint64_t offset) {
    const DirectoryShape shape = directory_shape(header.bigtiff);
    auto count_bytes = source.read(offset, shape.count_width);
    if (!count_bytes) return fail(std::move(count_bytes).error());
    const std::uint64_t entry_count = read_uint(*count_bytes, 0, static_cast<unsigned>(shape.count_width),
                                                header.big_endian);
    if (auto refusal = entry_count_refusal(offset, entry_count)) return fail(TiffError::malformed(*refusal));
    // Bounded above: no sum or product below overflows.
    const std::uint64_t table_start = offset + shape.count_width;
    // One read covers the entries and the offset of the next directory that follows them. In
    // classic TIFF, a directory of 3 entries at offset 8 has its count in 2 bytes, so the table
    // starts at 10 and takes 3 * 12 + 4 = 40 bytes.
    auto table = source.read(table_start, entry_count * shape.entry_size + shape.word);
    if (!table) return fail(std::move(table).error());
    TiffDirectory directory;
    directory.offset_ = offset;
    directory.entries_ = parse_entries(*table, entry_count, table_start, header);
    directory.next_offset_ = next_directory_offset(*table, entry_count, header);
    return directory;
}

TiffResult<std::optional<TiffDirectory>> TiffDirectoryChain::next() {
    if (pending_ == 0) return std::optional<TiffDirectory>{};
    // Recorded before the directory is read, so a directory that points to itself is caught too.
    // For a chain 8, 200, 8 the third call finds 8 already present and fails, where it would
    // otherwise go round forever.
    if (!visited_.insert(pending_).second) {
        return fail(TiffError::malformed("IFD chain loops back to offset " + std::to_string(pending_)));
    }
    auto directory = read_directory(*source_, header_, pending_);
    if (!directory) return fail(std::move(directory).error());
    pending_ = directory->next_offset();
    return std::optional<TiffDirectory>(std::move(directory).value());
}

TiffResult<TiffValue> read_value(ByteSource& source, const TiffEntry& entry, bool big_endian) {
    return read_leading_values(source, entry, big_endian, entry.count);
}

TiffResult<TiffValue> read_leading_values(ByteSource& source, const TiffEntry& entry, bool big_endian,
                                          std::uint64_t max_values) {
    // The count kept in the TiffValue is this capped one, matching the bytes read, not the count
    // the entry declares.
    const std::uint64_t count = std::min(entry.count, max_values);
    std::uint64_t length = 0;
    if (__builtin_mul_overflow(count, field_type_size(entry.type), &length) || length > kMaxTagValueBytes) {
        return fail(TiffError::malformed(tag_text(entry.tag) + " claims " + std::to_string(count) +
                                         " values, more than a tag value may hold"));
    }
    // value_offset is used as a position in the source for every value, with no separate path for
    // one small enough to sit inside its entry.
    auto bytes = source.read(entry.value_offset, length);
    if (!bytes) return fail(std::move(bytes).error());
    return TiffValue{entry.tag, entry.type, count, std::move(bytes).value(), big_endian};
}

TiffResult<std::vector<std::uint64_t>> TiffValue::unsigned_list() const {
    if (!is_integer_type(type)) return fail(wrong_type(tag, type, "unsigned integers"));
    const unsigned size = static_cast<unsigned>(field_type_size(type));
    std::vector<std::uint64_t> values(static_cast<std::size_t>(count));
    // The stride is the field's own width, so BYTE, SHORT, LONG and LONG8 values all widen to 64
    // bits here and the callers narrow them.
    for (std::uint64_t i = 0; i < count; ++i) values[i] = read_uint(bytes, i * size, size, big_endian);
    return values;
}

TiffResult<std::vector<std::uint16_t>> TiffValue::u16_list() const {
    auto wide = unsigned_list();
    if (!wide) return fail(std::move(wide).error());
    std::vector<std::uint16_t> values;
    values.reserve(wide->size());
    for (std::uint64_t v : *wide) {
        // Judged by value, not by field type: a LONG of 8 is accepted, one of 70000 is refused
        // rather than cut to 4464.
        if (v > UINT16_MAX) {
            return fail(TiffError::malformed(tag_text(tag) + " value " + std::to_string(v) +
                                             " does not fit 16 bits"));
        }
        values.push_back(static_cast<std::uint16_t>(v));
    }
    return values;
}

// Returns the first value, but converts the whole list first, so a later value past 16 bits is an
// error too.
TiffResult<std::uint16_t> TiffValue::u16() const {
    auto values = u16_list();
    if (!values) return fail(std::move(values).error());
    if (values->empty()) return fail(TiffError::malformed(tag_text(tag) + " has no values"));
    return values->front();
}

TiffResult<std::uint32_t> TiffValue::u32() const {
    auto values = unsigned_list();
    if (!values) return fail(std::move(values).error());
    if (values->empty()) return fail(TiffError::malformed(tag_text(tag) + " has no values"));
    // Only the first value has to fit; later ones are not looked at.
    if (values->front() > UINT32_MAX) {
        return fail(TiffError::malformed(tag_text(tag) + " value " + std::to_string(values->front()) +
                                         " does not fit 32 bits"));
    }
    return static_cast<std::uint32_t>(values->front());
}

// Works for signed, floating-point and fractional types as well as those unsigned_list takes. The
// type is judged inside the loop, so a count of 0 gives an empty list whatever the type.
TiffResult<std::vector<double>> TiffValue::doubles() const {
    using namespace field_type;
    const unsigned size = static_cast<unsigned>(field_type_size(type));
    std::vector<double> values(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = i * size;
        switch (type) {
            case kDouble: values[i] = std::bit_cast<double>(read_u64(bytes, at, big_endian)); break;
            case kFloat: values[i] = std::bit_cast<float>(read_u32(bytes, at, big_endian)); break;
            case kRational:
            case kSRational: {
                const std::uint32_t n = read_u32(bytes, at, big_endian), d = read_u32(bytes, at + 4, big_endian);
                // Both halves are read as unsigned and reinterpreted for SRATIONAL: FFFFFFFF over
                // 2 is -1 / 2 = -0.5, while as RATIONAL it is about 2147483647.5. A zero
                // denominator is no error; the floating-point division gives an infinity or a NaN,
                // which callers must expect.
                values[i] = type == kRational
                                ? static_cast<double>(n) / static_cast<double>(d)
                                : static_cast<double>(static_cast<std::int32_t>(n)) / static_cast<std::int32_t>(d);
                break;
            }
            case kSByte: values[i] = static_cast<std::int8_t>(bytes[at]); break;
            case kSShort: values[i] = static_cast<std::int16_t>(read_u16(bytes, at, big_endian)); break;
            case kSLong: values[i] = static_cast<std::int32_t>(read_u32(bytes, at, big_endian)); break;
            case kSLong8: values[i] = static_cast<double>(static_cast<std::int64_t>(read_u64(bytes, at, big_endian))); break;
            default:
                if (!is_integer_type(type)) return fail(wrong_type(tag, type, "numbers"));
                // 64-bit integers above 2^53 may be rounded, as a double cannot hold them all
                // exactly.
                values[i] = static_cast<double>(read_uint(bytes, at, size, big_endian));
        }
    }
    return values;
}

TiffResult<std::string> TiffValue::ascii() const {
    if (type != field_type::kAscii) return fail(wrong_type(tag, type, "ASCII text"));
    // Keeps every byte, including the NUL that ends a TIFF string: "ab" stored with a count of 3
    // gives a string of length 3.
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace qv::formats::tiff
