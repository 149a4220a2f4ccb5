/*
 * Opens a LAS file, checks its header against the file's size and hands out point records in
 * order, raw or decompressed. Opening a compressed file also lists its chunks in chunks_ before
 * any point is read. read_records serves slices of buffer_; once that is used up, refill reads raw
 * records from disk, or refill_compressed decodes a batch from the current or next chunk. next_
 * counts points handed out across the file, while buffer_index_ and buffered_records_ describe
 * just the current batch. Single points and whole columns are both built on read_records.
 */
#include "formats/las/las_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "formats/files/regular_file.hpp"
#include "formats/laz/arithmetic_decoder.hpp"
#include "formats/laz/layered_chunk_decoder.hpp"
#include "foundation/core/interruption.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::formats::las {

namespace {

// The header fields every version has end at byte 227; version 1.4 adds the
// 64-bit point count at 247 and ends at 375.
constexpr std::size_t kBaseHeaderSize = 227;
constexpr std::size_t kV14HeaderSize = 375;
// Records are read in slices of at most this many bytes.
constexpr std::size_t kReadSliceBytes = 1 << 20;
// A variable-length record's header: reserved, user id, record id, length, description.
constexpr std::size_t kVlrHeaderBytes = 54;

using foundation::util::load_le;

double load_f64(const std::uint8_t* p) noexcept { return std::bit_cast<double>(load_le<std::uint64_t>(p)); }
std::int32_t load_i32(const std::uint8_t* p) noexcept { return std::bit_cast<std::int32_t>(load_le<std::uint32_t>(p)); }

Error bad_header(const std::string& text) { return Error::invalid_data(text); }

// Byte offset of red, green, blue in a record, or 0 for a format without them.
std::size_t rgb_offset(std::uint8_t format) noexcept {
    // The offsets 20, 28 and 30 equal the lengths of formats 0, 1 and 6 in min_record_length:
    // colour follows those base fields. 0 can stand for no colour because a record begins with its
    // coordinates.
    switch (format) {
        case 2: return 20;
        case 3:
        case 5: return 28;
        case 7:
        case 8:
        case 10: return 30;
        default: return 0;
    }
}

// Full pread of `size` bytes at `at`; a short file is an error.
Result<void> read_at(int fd, std::uint8_t* out, std::size_t size, std::uint64_t at) {
    // pread may deliver fewer bytes than asked, so the loop advances the output and the file
    // offset together. It leaves the descriptor's own position alone, and a size of 0 succeeds
    // without reading.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(Error::from_os(errno));
        }
        if (n == 0) return unexpected(Error::io("LAS file ended before its declared point records"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

// Indexed by point format, 0 to 10; a higher format gives 0, which parse_header reports as
// unsupported. These are lower bounds, since a file's records may be longer than the standard
// fields.
std::uint16_t min_record_length(std::uint8_t point_format) noexcept {
    static constexpr std::uint16_t kLengths[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    return point_format < std::size(kLengths) ? kLengths[point_format] : 0;
}

// `bytes` is just the start of the file, while file_size is the whole of it and bounds the
// declared offsets. A header that is returned has header_size <= point_data_offset <= file_size
// and a record_length of at least 20; later subtractions and divisions by the record length rely
// on this.
Result<LasHeader> parse_header(const std::vector<std::uint8_t>& bytes, std::uint64_t file_size) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "LASF", 4) != 0)
        return unexpected(bad_header("not a LAS file (no LASF signature)"));
    if (bytes.size() < kBaseHeaderSize)
        return unexpected(bad_header("LAS header is truncated: " + std::to_string(file_size) + " bytes in the file"));
    const std::uint8_t* p = bytes.data();
    LasHeader h;
    h.version_major = p[24];
    h.version_minor = p[25];
    if (h.version_major != 1)
        return unexpected(bad_header("unsupported LAS version " + std::to_string(h.version_major) + "." +
                                     std::to_string(h.version_minor)));
    h.header_size = load_le<std::uint16_t>(p + 94);
    h.point_data_offset = load_le<std::uint32_t>(p + 96);
    const std::uint8_t format_byte = p[104];
    // LASzip marks a compressed file in the two top bits of the format.
    h.compressed = (format_byte & 0xC0) != 0;
    // A format byte of 0x83, for example, means compressed records of format 3.
    h.point_format = format_byte & 0x3F;
    h.vlr_count = load_le<std::uint32_t>(p + 100);
    h.record_length = load_le<std::uint16_t>(p + 105);
    const std::uint64_t legacy_count = load_le<std::uint32_t>(p + 107);
    // The file stores each axis's maximum before its minimum, so the pairs lie 16 bytes apart: x
    // has its maximum at 179 and minimum at 187, y starts at 195.
    for (int i = 0; i < 3; ++i) {
        h.scale[i] = load_f64(p + 131 + 8 * i);
        h.offset[i] = load_f64(p + 155 + 8 * i);
        h.max[i] = load_f64(p + 179 + 16 * i);
        h.min[i] = load_f64(p + 187 + 16 * i);
    }
    h.point_count = legacy_count;
    // The 32-bit count stays in use when the header is too short for the 64-bit field, or when
    // that field is 0.
    if (h.version_minor >= 4 && h.header_size >= kV14HeaderSize) {
        if (bytes.size() < kV14HeaderSize)
            return unexpected(bad_header("LAS header is truncated: " + std::to_string(file_size) + " bytes in the file"));
        const std::uint64_t count64 = load_le<std::uint64_t>(p + 247);
        if (count64 != 0) h.point_count = count64;
    }

    if (h.header_size < kBaseHeaderSize || h.header_size > file_size)
        return unexpected(bad_header("LAS header size " + std::to_string(h.header_size) + " is invalid for a file of " +
                                     std::to_string(file_size) + " bytes"));
    const std::uint16_t needed = min_record_length(h.point_format);
    if (needed == 0) return unexpected(bad_header("unsupported LAS point format " + std::to_string(h.point_format)));
    if (h.record_length < needed)
        return unexpected(bad_header("LAS point record length " + std::to_string(h.record_length) +
                                     " is too short for point format " + std::to_string(h.point_format)));
    if (h.point_data_offset < h.header_size || h.point_data_offset > file_size)
        return unexpected(bad_header("LAS point data offset " + std::to_string(h.point_data_offset) +
                                     " lies outside the file of " + std::to_string(file_size) + " bytes"));
    // count x length may not fit in 64 bits; comparing by division cannot overflow.
    // Compressed records have no fixed size; their chunks bound them instead.
    const std::uint64_t available = file_size - h.point_data_offset;
    // The divisor cannot be 0, as record_length has already passed its minimum. With 1000 bytes
    // available and 34-byte records, 29 points are accepted and 30 are refused.
    if (!h.compressed && h.point_count > available / h.record_length)
        return unexpected(bad_header("LAS header declares " + std::to_string(h.point_count) + " points of " +
                                     std::to_string(h.record_length) + " bytes, more than the " +
                                     std::to_string(available) + " bytes of point data in the file"));
    h.has_color = rgb_offset(h.point_format) != 0;
    return h;
}

// `record` must hold header.record_length bytes, which parse_header has checked to cover the
// fields read here. Coordinates are stored as scaled integers: 123456 with scale 0.01 and offset
// 1000 becomes 2234.56.
LasPoint decode_point(const LasHeader& header, const std::uint8_t* record) noexcept {
    LasPoint point;
    point.x = load_i32(record) * header.scale[0] + header.offset[0];
    point.y = load_i32(record + 4) * header.scale[1] + header.offset[1];
    point.z = load_i32(record + 8) * header.scale[2] + header.offset[2];
    point.intensity = load_le<std::uint16_t>(record + 12);
    // Before format 6 the class shares its byte with flags in the top three bits, so 0x42 yields
    // class 2; from format 6 on it has byte 16 to itself.
    point.classification = header.point_format < 6 ? (record[15] & 0x1F) : record[16];
    if (const std::size_t at = rgb_offset(header.point_format))
        point.rgb = std::array<std::uint16_t, 3>{load_le<std::uint16_t>(record + at),
                                                 load_le<std::uint16_t>(record + at + 2),
                                                 load_le<std::uint16_t>(record + at + 4)};
    return point;
}

// Starts at the reader's current position and advances it. Coordinates stay as the file's
// integers, with scale and offset passed along for converting them. If a later batch fails, the
// columns gathered so far are dropped but the reader does not go back.
Result<LasPointColumns> read_point_columns(LasReader& reader, std::uint64_t limit) {
    const LasHeader& header = reader.header();
    const std::uint64_t left = header.point_count - std::min(header.point_count, reader.points_read());
    const auto wanted = static_cast<std::size_t>(std::min(limit, left));
    LasPointColumns columns;
    // Room for up to a million points at once (27 MB): most reads never
    // regrow, and a count the file cannot back costs no more than that.
    const std::size_t first_slice = std::min<std::size_t>(wanted, std::size_t{1} << 20);
    columns.coords.reserve(3 * first_slice);
    columns.intensities.reserve(first_slice);
    columns.classifications.reserve(first_slice);
    // The class position and mask are settled once here, so the copying loop needs no format test
    // per record; 0xFF keeps the full byte.
    const std::size_t class_at = header.point_format < 6 ? 15 : 16;
    const std::uint8_t class_mask = header.point_format < 6 ? 0x1F : 0xFF;
    const std::size_t length = header.record_length;
    columns.scale = header.scale;
    columns.offset = header.offset;
    for (std::size_t done = 0; done < wanted;) {
        // A whole file's points take long: asked between batches of records
        // rather than every point, the stop costs nothing per record.
        if (done > 0 && interrupt_requested())
            return unexpected(interrupted_error("the LAS read after " + std::to_string(done) + " of " +
                                                std::to_string(wanted) + " points"));
        // One call returns at most what is left in the reader's buffer, so it takes several to
        // reach `wanted`. Each batch is copied out before the next call can overwrite it.
        auto records = reader.read_records(wanted - done);
        if (!records) return unexpected(std::move(records).error());
        // A batch of records at a time, straight into the columns' ends.
        const std::size_t count = records->size() / length;
        std::int32_t* coords = columns.coords.extend(3 * count);
        std::uint16_t* intensities = columns.intensities.extend(count);
        std::uint8_t* classes = columns.classifications.extend(count);
        const std::uint8_t* r = records->data();
        for (std::size_t i = 0; i < count; ++i, r += length) {
            coords[3 * i] = load_i32(r);
            coords[3 * i + 1] = load_i32(r + 4);
            coords[3 * i + 2] = load_i32(r + 8);
            intensities[i] = load_le<std::uint16_t>(r + 12);
            classes[i] = r[class_at] & class_mask;
        }
        done += count;
    }
    // Colour values are not collected; the flag only tells that the records carry them, and it
    // stays false when no points were wanted.
    columns.has_rgb = wanted > 0 && header.has_color;
    return columns;
}

Result<LasReader> LasReader::open(std::string_view path) {
    auto file = files::RegularFile::open(path);
    if (!file) return unexpected(std::move(file).error());
    const std::uint64_t size = file->size();
    // Takes the whole file if it is shorter than the longest header parsed, so a tiny file gets
    // parse_header's message instead of a read error.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kV14HeaderSize)));
    if (auto read = read_at(file->fd(), head.data(), head.size(), 0); !read) return unexpected(std::move(read).error());
    auto header = parse_header(head, size);
    if (!header) return unexpected(std::move(header).error());
    LasReader reader(std::move(*file), *header);
    if (header->compressed)
        if (auto opened = reader.open_compressed(); !opened) return unexpected(std::move(opened).error());
    return reader;
}

// Finds the laszip record, checks that it agrees with the header, then fills chunks_ with each
// chunk's offset, coded size and point count. Chunks that cover fewer points than the header
// declares are not refused here; refill_compressed reports them when reading gets that far.
Result<void> LasReader::open_compressed() {
    const int fd = file_.fd();
    const std::uint64_t size = file_.size();
    // The records between the header and the points; the last laszip record counts.
    std::optional<std::vector<std::uint8_t>> laszip;
    std::uint64_t at = header_.header_size;
    for (std::uint32_t i = 0; i < header_.vlr_count; ++i) {
        // A record count too large for the space before the points just ends the walk; the laszip
        // record may already have been found.
        if (at + kVlrHeaderBytes > header_.point_data_offset) break;
        std::uint8_t head[kVlrHeaderBytes];
        if (auto read = read_at(fd, head, sizeof head, at); !read) return read;
        // In the 54 bytes, the user id takes 2 to 17, the record id 18 and 19, and the length 20
        // and 21. The zero-padded user id and the record id must both match.
        const std::uint16_t length = load_le<std::uint16_t>(head + 20);
        const bool is_laszip = std::memcmp(head + 2, "laszip encoded\0\0", 16) == 0 &&
                               load_le<std::uint16_t>(head + 18) == 22204;
        at += kVlrHeaderBytes;
        if (at + length > size) return unexpected(Error::io("LAS file ended inside a variable-length record"));
        if (is_laszip) {
            laszip.emplace(length);
            if (auto read = read_at(fd, laszip->data(), length, at); !read) return read;
        }
        at += length;
    }
    if (!laszip) return unexpected(Error::invalid_data(std::string(kLazWithoutVlrText)));
    auto vlr = laz::parse_laz_vlr(*laszip);
    if (!vlr) return unexpected(Error::invalid_data("Failed to parse LAZ VLR: " + vlr.error()));
    // The refill methods give the decoders slots of the header's record length, so both lengths
    // have to agree before anything is decoded.
    if (vlr->record_length() != header_.record_length)
        return unexpected(Error::invalid_data("LAZ items make records of " + std::to_string(vlr->record_length()) +
                                              " bytes, the header says " + std::to_string(header_.record_length)));
    laz_ = std::move(*vlr);
    // Without points, chunks_ stays empty and no chunk table is looked for.
    if (header_.point_count == 0) return {};
    if (laz_.compressor == laz::Compressor::PointWise) {
        // No chunk table: the point data is one coded stream to the end of the file.
        chunks_.push_back({header_.point_data_offset, size - header_.point_data_offset, header_.point_count});
        return {};
    }

    // The chunk table: its offset first, at the start of the point data.
    std::uint8_t field[8];
    if (auto read = read_at(fd, field, 8, header_.point_data_offset); !read) return read;
    const auto table_at = load_le<std::uint64_t>(field);
    const std::uint64_t first_chunk = header_.point_data_offset + 8;
    // The table's first 8 bytes must fit in the file. Starting no earlier than first_chunk also
    // keeps the subtractions from table_at below from wrapping around.
    if (table_at < first_chunk || table_at > size - 8)
        return unexpected(Error::invalid_data("LAZ chunk table offset " + std::to_string(table_at) +
                                              " lies outside the file"));
    if (auto read = read_at(fd, field, 8, table_at); !read) return read;
    const std::uint32_t chunk_count = load_le<std::uint32_t>(field + 4);
    // Every chunk holds at least its first record raw.
    if (chunk_count > (table_at - first_chunk) / header_.record_length)
        return unexpected(Error::invalid_data("LAZ chunk table lists " + std::to_string(chunk_count) +
                                              " chunks, more than the point data can hold"));
    // The coded sizes (and counts) take at most 10 bytes each.
    const std::uint64_t coded = std::min<std::uint64_t>(size - table_at - 8, std::uint64_t{chunk_count} * 10 + 16);
    // For 100 chunks this is at most 1016 bytes, fewer if the file ends sooner, so the allocation
    // follows the chunk count rather than the rest of the file.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(coded));
    if (auto read = read_at(fd, table.data(), table.size(), table_at + 8); !read) return read;
    laz::ArithmeticDecoder decoder(table);
    // Two contexts of 32-bit values: 0 for point counts, 1 for coded sizes.
    laz::IntegerCorrector corrector(32, 2);
    std::uint64_t offset = first_chunk, points_left = header_.point_count;
    std::int32_t last_count = 0, last_size = 0;
    // Entries left over once all points are accounted for are ignored.
    for (std::uint32_t i = 0; i < chunk_count && points_left > 0; ++i) {
        // With fixed chunks the last one takes the remainder: 120000 points in chunks of 50000
        // give 50000, 50000 and 20000.
        std::uint64_t points = std::min<std::uint64_t>(laz_.chunk_size, points_left);
        if (laz_.variable_chunks()) {
            // Counts and sizes are each coded relative to the previous entry's value, so
            // last_count and last_size must survive from one round to the next. Within an entry
            // the count comes before the size, and decoding them in another order would garble
            // everything after.
            last_count = corrector.decompress(decoder, last_count, 0);
            points = std::min<std::uint64_t>(static_cast<std::uint32_t>(last_count), points_left);
        }
        last_size = corrector.decompress(decoder, last_size, 1);
        // Going through the unsigned 32-bit type keeps sizes of 2 GiB and more positive; widening
        // a negative value directly would give a huge 64-bit number.
        const std::uint64_t bytes = static_cast<std::uint32_t>(last_size);
        // Chunks lie back to back, and this test keeps offset from passing table_at, so the
        // subtraction stays valid in the next round too.
        if (bytes > table_at - offset)
            return unexpected(Error::invalid_data("LAZ chunk " + std::to_string(i) + " reaches past the chunk table"));
        if (points == 0) return unexpected(Error::invalid_data("LAZ chunk " + std::to_string(i) + " holds no points"));
        chunks_.push_back({offset, bytes, points});
        offset += bytes;
        points_left -= points;
    }
    // The decoder's flag is looked at once, after the loop. Entries already put in chunks_ do no
    // harm, as open then fails and discards the reader.
    if (decoder.corrupt()) return unexpected(Error::invalid_data("LAZ chunk table is corrupt"));
    return {};
}

// Called when buffer_ is used up. A chunk with records left supplies the next batch; otherwise the
// next chunk is read whole into memory and a new decoder is opened on it, as no decoder state
// carries over between chunks.
Result<void> LasReader::refill_compressed() {
    if (laz_.compressor != laz::Compressor::LayeredChunked && pointwise_ && pointwise_->remaining() > 0)
        return refill_pointwise();
    if (laz_.compressor == laz::Compressor::LayeredChunked && layered_ && layered_left_ > 0) return refill_layered();
    if (next_chunk_ >= chunks_.size())
        return unexpected(Error::invalid_data("LAZ chunks end before point " + std::to_string(next_)));
    const Chunk chunk = chunks_[next_chunk_];
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(chunk.size));
    if (auto read = read_at(file_.fd(), bytes.data(), bytes.size(), chunk.offset); !read) return read;
    if (laz_.compressor != laz::Compressor::LayeredChunked) {
        auto decoder = laz::PointwiseChunkDecoder::open(std::move(bytes), laz_.items, chunk.points);
        if (!decoder)
            return unexpected(Error::invalid_data("LAZ decompression failed: chunk " + std::to_string(next_chunk_) +
                                                  ", record 0: " + decoder.error()));
        pointwise_.emplace(std::move(*decoder));
        pointwise_decoded_ = 0;
        // Advanced only after the decoder has opened, so a failed open names next_chunk_ itself,
        // while errors in later batches name next_chunk_ - 1.
        ++next_chunk_;
        return refill_pointwise();
    }
    // The previous decoder goes before its bytes are replaced. The new one is opened on the member
    // rather than on a local vector, so the bytes stay in place while later calls decode further
    // batches.
    layered_.reset();
    layered_bytes_ = std::move(bytes);
    auto decoder = laz::LayeredChunkDecoder::open(layered_bytes_, laz_.items, static_cast<std::uint32_t>(chunk.points));
    if (!decoder)
        return unexpected(Error::invalid_data("LAZ decompression failed: chunk " + std::to_string(next_chunk_) +
                                              ", " + decoder.error()));
    layered_.emplace(std::move(*decoder));
    layered_left_ = chunk.points;
    layered_decoded_ = 0;
    ++next_chunk_;
    return refill_layered();
}

Result<void> LasReader::refill_layered() {
    constexpr std::uint64_t kBatchRecords = 4096;
    // A chunk of 50000 records takes 13 batches, twelve of 4096 and one of 848.
    const std::uint64_t records = std::min(layered_left_, kBatchRecords);
    const std::size_t length = header_.record_length;
    buffer_.resize(static_cast<std::size_t>(records) * length);
    // Marked empty before decoding, so a record that fails halfway leaves no partly filled batch
    // for read_records to hand out.
    buffered_records_ = buffer_index_ = 0;
    for (std::uint64_t i = 0; i < records; ++i) {
        auto done = layered_->next(std::span<std::uint8_t>(buffer_.data() + i * length, length));
        if (!done)
            return unexpected(Error::invalid_data("LAZ decompression failed: chunk " + std::to_string(next_chunk_ - 1) +
                                                  ", record " + std::to_string(layered_decoded_ + i) + ": " +
                                                  done.error()));
    }
    // layered_left_ decides when the next chunk is due; layered_decoded_ only numbers records in
    // error messages, where record 5 of the third batch is 8197.
    layered_decoded_ += records;
    layered_left_ -= records;
    buffered_records_ = static_cast<std::size_t>(records);
    return {};
}

Result<void> LasReader::refill_pointwise() {
    // A batch at a time: a chunk's count is the file's word, and an unchunked
    // file is one chunk of all its points.
    constexpr std::uint64_t kBatchRecords = 4096;
    // The pointwise decoder keeps its own count of what remains, so there is no counterpart to
    // layered_left_ here.
    const std::uint64_t records = std::min(pointwise_->remaining(), kBatchRecords);
    const std::size_t length = header_.record_length;
    buffer_.resize(static_cast<std::size_t>(records) * length);
    buffered_records_ = buffer_index_ = 0;
    for (std::uint64_t i = 0; i < records; ++i) {
        auto done = pointwise_->next(std::span<std::uint8_t>(buffer_.data() + i * length, length));
        if (!done) {
            const std::uint64_t record = pointwise_decoded_ + i;
            return unexpected(Error::invalid_data("LAZ decompression failed: chunk " + std::to_string(next_chunk_ - 1) +
                                                  ", record " + std::to_string(record) + ": " + done.error()));
        }
    }
    pointwise_decoded_ += records;
    buffered_records_ = static_cast<std::size_t>(records);
    return {};
}

// Serves uncompressed files only. The file position is worked out from next_, which is the first
// unread record only because the buffer has been used up by now.
Result<void> LasReader::refill() {
    const std::uint64_t left = header_.point_count - next_;
    // 34-byte records come 30840 to a slice; even the longest length a 16-bit field can hold gives
    // 16.
    const std::size_t per_slice = std::max<std::size_t>(1, kReadSliceBytes / header_.record_length);
    const std::size_t records = static_cast<std::size_t>(std::min<std::uint64_t>(left, per_slice));
    buffer_.resize(records * header_.record_length);
    // This cannot overflow: for uncompressed files parse_header has checked that all declared
    // records fit in the file.
    const std::uint64_t at = header_.point_data_offset + next_ * header_.record_length;
    if (auto read = read_at(file_.fd(), buffer_.data(), buffer_.size(), at); !read) {
        // The failed read may have overwritten part of the buffer, so nothing in it may be handed
        // out. next_ has not moved, and another call would ask for the same records.
        buffered_records_ = buffer_index_ = 0;
        return read;
    }
    buffered_records_ = records;
    buffer_index_ = 0;
    return {};
}

Result<LasPoint> LasReader::read_point() {
    auto record = read_record();
    if (!record) return unexpected(std::move(record).error());
    return decode_point(header_, record->data());
}

Result<std::span<const std::uint8_t>> LasReader::read_record() { return read_records(1); }

// The returned span points into buffer_ and holds only until a later call refills it, so callers
// must copy or decode what they keep. Reading past the last point is an error, not an empty span;
// a max of 0 gives an empty span and moves nothing.
Result<std::span<const std::uint8_t>> LasReader::read_records(std::size_t max) {
    if (next_ >= header_.point_count)
        return unexpected(Error::invalid_data("no point " + std::to_string(next_) + " in a LAS file of " +
                                              std::to_string(header_.point_count) + " points"));
    if (buffer_index_ >= buffered_records_)
        if (auto filled = header_.compressed ? refill_compressed() : refill(); !filled)
            return unexpected(std::move(filled).error());
    // Catches a refill that succeeded without delivering any records.
    if (buffer_index_ >= buffered_records_)
        return unexpected(Error::invalid_data("no record for point " + std::to_string(next_)));
    // Never reaches beyond the current batch: asking for 10000 records with 4096 buffered returns
    // 4096, and the caller has to ask again.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
        {max, buffered_records_ - buffer_index_, header_.point_count - next_}));
    const std::span<const std::uint8_t> records(buffer_.data() + buffer_index_ * header_.record_length,
                                                count * header_.record_length);
    // Both positions move together, one within the batch and one within the file; refill depends
    // on next_ matching what was handed out.
    buffer_index_ += count;
    next_ += count;
    return records;
}

}  // namespace qv::formats::las
