/*
 * Lays a file out front to back through one running position, which moves on only after a
 * successful write. Strips go out as they arrive while their offsets and sizes gather in two
 * parallel lists, and entries wait in memory until finish turns everything into a directory. The
 * calls run begin, then strips and entries in whatever order suits, then finish. Limits are
 * checked before a 64-bit number is narrowed to a 32-bit or 16-bit field, and those refusals share
 * one error.
 */
#include "formats/tiff/tiff_encoder.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace qv::formats::tiff {

// bytes_of copies values straight from memory, so on a big-endian host they would contradict the
// "II" header. put_u16 and put_u32 shift instead and do not depend on the host.
static_assert(std::endian::native == std::endian::little, "the TIFF writer stores host samples as little-endian");

namespace {

constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

Error size_limits() { return Error::invalid_argument(kSizeLimitsExceeded); }

template <class T>
std::vector<std::uint8_t> bytes_of(std::span<const T> values) {
    std::vector<std::uint8_t> bytes(values.size_bytes());
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

Result<void> DirectoryBuilder::add(std::uint16_t tag, std::uint16_t type, std::uint64_t count,
                                   std::vector<std::uint8_t> bytes) {
    // Checked before the cast below could cut the count short. The count is in values, not bytes:
    // three shorts are count 3 with 6 bytes. The two are not compared here, so a direct caller
    // must keep them in agreement.
    if (count > kMaxOffset || bytes.size() > kMaxOffset) return unexpected(size_limits());
    entries_[tag] = EncodedEntry{type, static_cast<std::uint32_t>(count), std::move(bytes)};
    return {};
}

Result<void> DirectoryBuilder::add_shorts(std::uint16_t tag, std::span<const std::uint16_t> values) {
    return add(tag, field_type::kShort, values.size(), bytes_of(values));
}

Result<void> DirectoryBuilder::add_longs(std::uint16_t tag, std::span<const std::uint32_t> values) {
    return add(tag, field_type::kLong, values.size(), bytes_of(values));
}

Result<void> DirectoryBuilder::add_doubles(std::uint16_t tag, std::span<const double> values) {
    return add(tag, field_type::kDouble, values.size(), bytes_of(values));
}

Result<void> DirectoryBuilder::add_rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator) {
    const std::uint32_t pair[] = {numerator, denominator};
    // The count is 1 because numerator and denominator together form one value of 8 bytes.
    return add(tag, field_type::kRational, 1, bytes_of(std::span<const std::uint32_t>(pair)));
}

Result<void> DirectoryBuilder::add_ascii(std::uint16_t tag, std::string_view text) {
    for (const char c : text) {
        // Plain char may be signed, in which case 0xC3 would be negative and pass the test against
        // 0x7F.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte > 0x7F) {
            return unexpected(Error::invalid_argument("TIFF ASCII value of tag " + std::to_string(tag) +
                                                      " must be plain ASCII without NUL bytes"));
        }
    }
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    // Taken in its own statement because the vector is moved from in the call below, and arguments
    // have no fixed evaluation order. "abc" gives 4, the NUL included.
    const std::size_t count = bytes.size();
    return add(tag, field_type::kAscii, count, std::move(bytes));
}

const EncodedEntry* DirectoryBuilder::find(std::uint16_t tag) const {
    const auto found = entries_.find(tag);
    return found == entries_.end() ? nullptr : &found->second;
}

Result<TiffEncoder> TiffEncoder::begin(formats::files::OutputFile& file) {
    TiffEncoder encoder(file);
    // 42 is stored low byte first. The last four bytes hold the place of the directory offset that
    // finish writes at byte 4.
    const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    QV_TRY(encoder.append(header));
    return encoder;
}

Result<void> TiffEncoder::append(std::span<const std::uint8_t> bytes) {
    QV_TRY(file_->write_at(position_, bytes));
    position_ += bytes.size();
    return {};
}

// The alignment must not be zero, since it is a divisor. At position 10 with alignment 4 the rest
// is 2, so two zeros bring the position to 12.
Result<void> TiffEncoder::pad_to(std::uint64_t alignment) {
    const std::uint64_t rest = position_ % alignment;
    if (rest == 0) return {};
    const std::vector<std::uint8_t> zeros(alignment - rest, 0);
    return append(zeros);
}

Result<void> TiffEncoder::append_strip(StripCompression compression, std::span<const std::uint8_t> samples) {
    if (compression == StripCompression::None) return append_stored_strip(samples);
    // append_stored_strip tests this too; asking first avoids compressing a strip whose offset
    // could not be recorded.
    if (position_ > kMaxOffset) return unexpected(size_limits());
    auto packed = compress_strip(compression, samples);
    QV_TRY(packed);
    return append_stored_strip(*packed);
}

Result<void> TiffEncoder::append_stored_strip(std::span<const std::uint8_t> stored) {
    const std::uint64_t offset = position_;
    // Only the start and the length are limited, so a strip may end beyond the 32-bit range. A
    // later strip or finish then refuses, because its own offset no longer fits.
    if (offset > kMaxOffset || stored.size() > kMaxOffset) return unexpected(size_limits());
    QV_TRY(append(stored));
    // Recorded only once the bytes are written, so a failed strip leaves no trace in either list
    // and index i means the same strip in both.
    strip_offsets_.push_back(static_cast<std::uint32_t>(offset));
    strip_byte_counts_.push_back(static_cast<std::uint32_t>(stored.size()));
    return {};
}

Result<void> TiffEncoder::finish() {
    // These must be added before the entries are counted and laid out below. They replace whatever
    // the caller stored under tags 273 and 279.
    QV_TRY(directory_.add_longs(273, strip_offsets_));
    QV_TRY(directory_.add_longs(279, strip_byte_counts_));
    const auto& entries = directory_.entries();
    if (entries.size() > 0xFFFFu) return unexpected(size_limits());

    // Values longer than four bytes first, in ascending tag order.
    std::vector<std::uint8_t> values;
    std::map<std::uint16_t, std::uint32_t> value_offsets;
    for (const auto& [tag, entry] : entries) {
        if (entry.bytes.size() <= 4) continue;
        // Nothing is written during this loop, so position_ stays the start of the value block.
        // With position 1000 and 16 bytes gathered so far, the next value lands at 1016.
        const std::uint64_t at = position_ + values.size();
        if (at > kMaxOffset) return unexpected(size_limits());
        value_offsets[tag] = static_cast<std::uint32_t>(at);
        values.insert(values.end(), entry.bytes.begin(), entry.bytes.end());
    }
    const std::uint64_t directory_offset = position_ + values.size();
    if (directory_offset > kMaxOffset) return unexpected(size_limits());

    std::vector<std::uint8_t> directory;
    // Two bytes of entry count, 12 per entry and 4 for the next-directory offset: ten entries take
    // 126 bytes.
    directory.reserve(2 + entries.size() * 12 + 4);
    put_u16(directory, static_cast<std::uint16_t>(entries.size()));
    for (const auto& [tag, entry] : entries) {
        put_u16(directory, tag);
        put_u16(directory, entry.type);
        put_u32(directory, entry.count);
        // Must be the same test as in the loop above, or the lookup of a value's offset would find
        // none and throw.
        if (entry.bytes.size() <= 4) {
            // Short values sit at the front of the field with zeros behind: a single short of 7
            // becomes 07 00 00 00.
            std::uint8_t inline_value[4] = {0, 0, 0, 0};
            if (!entry.bytes.empty()) std::memcpy(inline_value, entry.bytes.data(), entry.bytes.size());
            directory.insert(directory.end(), inline_value, inline_value + 4);
        } else {
            put_u32(directory, value_offsets.at(tag));
        }
    }
    put_u32(directory, 0);  // no further image
    // The offsets computed above assume this order, the values at the current position and the
    // directory right after them.
    QV_TRY(append(values));
    QV_TRY(append(directory));

    std::vector<std::uint8_t> pointer;
    put_u32(pointer, static_cast<std::uint32_t>(directory_offset));
    // Written last and directly to the file, so position_ does not move. If an earlier write
    // fails, the header still holds its zero pointer.
    return file_->write_at(4, pointer);
}

}  // namespace qv::formats::tiff
