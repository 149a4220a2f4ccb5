/*
 * Reads a run of rows straight from the strips of an uncompressed, interleaved TIFF. The decoder
 * serves only to read tags here, and the sample bytes come through pread. Dtype, planar layout,
 * strip tables, file bounds, total size and budget are all checked before the sample buffer is
 * allocated. The bytes are then put in the machine's order and reinterpreted as the file's dtype.
 * The path is opened three times: for the tags, the byte order mark and the data.
 */
#include "geo/raster_read/strip_fallback.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "formats/files/decode_budget.hpp"
#include "formats/files/regular_file.hpp"
#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/tiff_decoder.hpp"
#include "foundation/util/debug_text.hpp"

namespace qv::geo::raster_read {

namespace {

using gis::DType;
using gis::GisError;

// Keeps the system error when there is one, and otherwise passes on just the message.
GisError open_error(const Error& error) {
    return error.io_error() ? GisError::from_io(*error.io_error()) : GisError::io(error.message());
}

gis::GisResult<formats::files::RegularFile> open_file(const std::filesystem::path& path) {
    auto file = formats::files::RegularFile::open(path.native());
    if (!file) return gis::fail(open_error(file.error()));
    return std::move(file).value();
}

// Exactly out.size() bytes at `offset`; a read that ends early is an Io error.
gis::GisResult<void> pread_exact(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // pread may return fewer bytes than asked, so each round resumes after those already read:
        // if 60 of 100 arrive, the next call asks for 40 at offset + 60. It takes the position as
        // an argument and leaves the descriptor's own unchanged.
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        // A signal interrupted the call before it read anything; `done` is unchanged, so the same
        // read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return gis::fail(GisError::io(std::strerror(errno)));
        // Zero means the end of the file. Without this exit `done` would stop growing and the loop
        // would not end.
        if (n == 0) return gis::fail(GisError::io("unexpected end of file"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// T is an unsigned integer of 2, 4 or 8 bytes. Signed and floating samples pass through the
// unsigned type of their width, so bytes are swapped as integers and no half-converted pattern is
// ever held as a float.
template <class T>
gis::GisResult<std::vector<T>> bytes_to(std::span<const std::uint8_t> bytes, bool little_endian) {
    // The division below rounds down: 7 bytes would give three 16-bit elements, or 6 bytes, and
    // the copy of all 7 would run past them.
    if (bytes.size() % sizeof(T) != 0) {
        return gis::fail(GisError::invalid_raster("TIFF strip byte count is not aligned to sample size"));
    }
    std::vector<T> out(bytes.size() / sizeof(T));
    // Copied rather than cast, because a byte span need not be aligned for T.
    std::memcpy(out.data(), bytes.data(), bytes.size());
    // Swaps only when the file and the machine differ. The bytes 01 02 of a big-endian file load
    // as 0x0201 on a little-endian machine and become 0x0102.
    if (little_endian != (std::endian::native == std::endian::little)) {
        for (T& v : out) {
            if constexpr (sizeof(T) == 2) v = __builtin_bswap16(v);
            if constexpr (sizeof(T) == 4) v = __builtin_bswap32(v);
            if constexpr (sizeof(T) == 8) v = __builtin_bswap64(v);
        }
    }
    return out;
}

// Keeps the bits, not the value: 0xFFFF becomes -1 as int16_t, and 0x3F800000 becomes 1.0 as
// float.
template <class To, class From>
std::vector<To> reinterpret_samples(const std::vector<From>& samples) {
    static_assert(sizeof(To) == sizeof(From));
    std::vector<To> out(samples.size());
    std::memcpy(out.data(), samples.data(), samples.size() * sizeof(From));
    return out;
}

// Tells three failures apart: the tag cannot be read, it is absent (reported with `missing`), or
// its value is not a list of unsigned numbers.
gis::GisResult<std::vector<std::uint64_t>> u64_tag(formats::tiff::TiffDecoder& decoder, std::uint16_t tag, const char* missing) {
    auto value = decoder.tag_value(tag);
    if (!value) return gis::fail(GisError::from_tiff(value.error().text()));
    if (!*value) return gis::fail(GisError::invalid_raster(missing));
    auto list = (*value)->unsigned_list();
    if (!list) return gis::fail(GisError::from_tiff(list.error().text()));
    return std::move(list).value();
}

}  // namespace

gis::GisResult<DType> dtype_name_to_dtype(std::string_view name) {
    // Relies on the enumerators of DType running from 0 to 6 without a gap; a new dtype needs this
    // bound raised.
    for (int d = 0; d < 7; ++d) {
        if (gis::dtype_name(static_cast<DType>(d)) == name) return static_cast<DType>(d);
    }
    return gis::fail(GisError::unsupported_dtype("unsupported TIFF dtype " + foundation::util::debug_quote(name)));
}

gis::GisResult<bool> read_tiff_little_endian(const std::filesystem::path& path) {
    auto file = open_file(path);
    if (!file) return gis::fail(std::move(file).error());
    std::uint8_t mark[2] = {};
    // A file shorter than two bytes fails here as an Io error, before the marker is judged.
    QV_TRY(pread_exact(file->fd(), 0, mark));
    if (mark[0] == 'I' && mark[1] == 'I') return true;
    if (mark[0] == 'M' && mark[1] == 'M') return false;
    return gis::fail(GisError::invalid_raster("TIFF byte order marker is invalid"));
}

// The elements are unsigned: UInt16 uses them as they are, and Int16 reinterprets them afterwards.
gis::GisResult<std::vector<std::uint16_t>> bytes_to_i16(std::span<const std::uint8_t> bytes, bool little_endian) {
    return bytes_to<std::uint16_t>(bytes, little_endian);
}
// Shared by UInt32, Int32 and Float32, whose bits are all held as uint32_t until the byte order is
// right.
gis::GisResult<std::vector<std::uint32_t>> bytes_to_i32(std::span<const std::uint8_t> bytes, bool little_endian) {
    return bytes_to<std::uint32_t>(bytes, little_endian);
}
gis::GisResult<std::vector<double>> bytes_to_f64(std::span<const std::uint8_t> bytes, bool little_endian) {
    auto raw = bytes_to<std::uint64_t>(bytes, little_endian);
    if (!raw) return gis::fail(std::move(raw).error());
    return reinterpret_samples<double>(*raw);
}

// Returns whole rows of every band, interleaved. The caller must pass a row range inside the
// image, since the bound on `wanted` and the cast of `first_row` rest on it.
gis::GisResult<gis::RasterData> read_uncompressed_strips(const std::filesystem::path& path,
                                                         const gis::RasterInfo& info, std::int64_t first_row,
                                                         std::uint32_t rows) {
    // Only without compression is a strip's byte count also the size of its samples, and the
    // arithmetic on rows below depends on that.
    if (info.tiling != "striped" || info.compression != "NONE") {
        return gis::fail(GisError::invalid_raster("raw strip fallback only supports uncompressed striped TIFFs"));
    }
    if (info.dtype_per_band.empty()) return gis::fail(GisError::invalid_raster("raster has no dtype metadata"));
    auto dtype = dtype_name_to_dtype(info.dtype_per_band.front());
    if (!dtype) return gis::fail(std::move(dtype).error());
    // The whole buffer is converted as one type, so bands of different types cannot be read. An
    // unknown name in a later band is reported as mixed too.
    for (const std::string& name : info.dtype_per_band) {
        auto other = dtype_name_to_dtype(name);
        if (!other || *other != *dtype) {
            return gis::fail(GisError::unsupported_dtype("mixed per-band TIFF dtypes are not supported"));
        }
    }

    auto tags_file = open_file(path);
    if (!tags_file) return gis::fail(std::move(tags_file).error());
    formats::tiff::FileByteSource source(std::move(tags_file).value());
    auto decoder = formats::tiff::TiffDecoder::open(source);
    if (!decoder) return gis::fail(GisError::from_tiff(decoder.error().text()));
    {
        auto planar = decoder->tag_value(formats::tiff::tag::kPlanarConfiguration);
        if (!planar) return gis::fail(GisError::from_tiff(planar.error().text()));
        // An absent tag passes as chunky, which is the TIFF default. With one plane per band the
        // joined strips would not form interleaved rows.
        if (*planar) {
            auto value = (*planar)->u16();
            if (!value) return gis::fail(GisError::from_tiff(value.error().text()));
            if (*value != 1) {
                return gis::fail(
                    GisError::invalid_raster("raw strip fallback only supports chunky planar configuration"));
            }
        }
    }
    auto offsets = u64_tag(*decoder, formats::tiff::tag::kStripOffsets, "TIFF StripOffsets tag is missing");
    if (!offsets) return gis::fail(std::move(offsets).error());
    auto counts = u64_tag(*decoder, formats::tiff::tag::kStripByteCounts, "TIFF StripByteCounts tag is missing");
    if (!counts) return gis::fail(std::move(counts).error());
    if (offsets->size() != counts->size()) {
        return gis::fail(GisError::invalid_raster("TIFF strip offset/count metadata length mismatch"));
    }

    std::uint64_t expected = 0;
    // Checked at each step, because 64 bits can run out: the largest 32-bit width times the
    // largest height still fits, but not once multiplied by several bands.
    if (__builtin_mul_overflow(std::uint64_t{info.width}, std::uint64_t{info.height}, &expected) ||
        __builtin_mul_overflow(expected, std::uint64_t{info.band_count}, &expected) ||
        __builtin_mul_overflow(expected, std::uint64_t{gis::dtype_size(*dtype)}, &expected)) {
        return gis::fail(GisError::invalid_raster("raster byte size is too large"));
    }
    auto little_endian = read_tiff_little_endian(path);
    if (!little_endian) return gis::fail(std::move(little_endian).error());

    auto data_file = open_file(path);
    if (!data_file) return gis::fail(std::move(data_file).error());
    // The header's sizes are only claims: every strip must lie in the file
    // and their total must be the image's before anything is allocated.
    const std::uint64_t file_size = data_file->size();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < offsets->size(); ++i) {
        const std::uint64_t offset = (*offsets)[i], count = (*counts)[i];
        // Written as a subtraction so that offset + count cannot wrap. In a 1000-byte file, a
        // strip at offset 900 passes with 100 bytes and fails with 101.
        if (offset > file_size || count > file_size - offset) {
            return gis::fail(GisError::io("TIFF strip " + std::to_string(i) + " of " + std::to_string(count) +
                                          " bytes at offset " + std::to_string(offset) + " runs past the end of the " +
                                          std::to_string(file_size) + "-byte file"));
        }
        total += count;  // cannot overflow: each term is at most the file size
        // The read is refused from here on, so the strips that follow need no check.
        if (total > expected) break;
    }
    if (total != expected) {
        // The loop above may have stopped early, so the message sums the whole table again. These
        // counts were not all held against the file size, hence the sum that stops at the 64-bit
        // limit.
        std::uint64_t declared = 0;
        for (std::uint64_t count : *counts) {
            if (__builtin_add_overflow(declared, count, &declared)) declared = UINT64_MAX;
        }
        return gis::fail(GisError::invalid_raster("TIFF strip data has " + std::to_string(declared) +
                                                  " bytes, expected " + std::to_string(expected)));
    }
    // The rows asked for are one run of the concatenated strips.
    const std::uint64_t row_bytes = info.height == 0 ? 0 : expected / info.height;
    const std::uint64_t wanted = row_bytes * rows;  // at most `expected`
    // Held against the rows asked for and not the whole image, so a few rows of a very large file
    // can still be read.
    if (wanted > formats::files::kMaxDecodedImageBytes) {
        return gis::fail(GisError::invalid_raster("raster byte size " + std::to_string(wanted) +
                                                  " exceeds the decode budget of " +
                                                  std::to_string(formats::files::kMaxDecodedImageBytes) + " bytes"));
    }

    // With rows of 24 bytes, first_row 10 and 5 rows, the run covers bytes 240 to 360 of the
    // joined strips.
    const std::uint64_t begin = row_bytes * static_cast<std::uint64_t>(first_row);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
    std::uint64_t strip_start = 0;
    for (std::size_t i = 0; i < offsets->size() && strip_start < begin + wanted; ++i) {
        const std::uint64_t count = (*counts)[i];
        // strip_start is the strip's place in the joined samples, not in the file. With strips of
        // 100 bytes and the run 240 to 360, strips 0 and 1 end before it and give an empty range,
        // strip 2 gives 240 to 300 and strip 3 gives 300 to 360.
        const std::uint64_t from = std::max(strip_start, begin), to = std::min(strip_start + count, begin + wanted);
        if (from < to) {
            // Strip 2 of that example is read from 40 bytes past its start in the file, into the
            // first 60 bytes of the buffer.
            QV_TRY(pread_exact(data_file->fd(), (*offsets)[i] + (from - strip_start),
                               std::span(bytes).subspan(from - begin, to - from)));
        }
        strip_start += count;
    }

    const bool le = *little_endian;
    // Takes the result of either conversion width and turns it into the one RasterData type,
    // passing an error through.
    const auto wrap = [](auto result) -> gis::GisResult<gis::RasterData> {
        if (!result) return gis::fail(std::move(result).error());
        return gis::RasterData(std::move(result).value());
    };
    switch (*dtype) {
        // Single bytes have no order to correct, so the buffer is moved out without a copy.
        case DType::UInt8: return gis::RasterData(std::move(bytes));
        case DType::UInt16: return wrap(bytes_to_i16(bytes, le));
        case DType::UInt32: return wrap(bytes_to_i32(bytes, le));
        case DType::Int16: {
            auto raw = bytes_to_i16(bytes, le);
            if (!raw) return gis::fail(std::move(raw).error());
            return gis::RasterData(reinterpret_samples<std::int16_t>(*raw));
        }
        case DType::Int32: {
            auto raw = bytes_to_i32(bytes, le);
            if (!raw) return gis::fail(std::move(raw).error());
            return gis::RasterData(reinterpret_samples<std::int32_t>(*raw));
        }
        case DType::Float32: {
            auto raw = bytes_to_i32(bytes, le);
            if (!raw) return gis::fail(std::move(raw).error());
            return gis::RasterData(reinterpret_samples<float>(*raw));
        }
        // Leaves the switch for the return below, which gives the function a value on every path.
        case DType::Float64: break;
    }
    return wrap(bytes_to_f64(bytes, le));
}

}  // namespace qv::geo::raster_read
