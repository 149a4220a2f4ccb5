// The PNG container is written here directly over zlib rather than through
// libpng: the chunk set, the filter rule of each setting and the zlib level
// are all fixed, which libpng only reaches through several overrides, and
// libpng reports failures by longjmp, which skips C++ destructors and does
// not fit error values.
#include "formats/files/png_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/files/output_file.hpp"

namespace qv::formats::files {

namespace {

constexpr std::uint64_t kMaxPixelCount = (std::uint64_t{1} << 62) - 1;
// PNG stores dimensions as 31-bit values.
constexpr std::uint32_t kMaxPngDimension = 0x7FFFFFFF;
constexpr std::size_t kBytesPerPixel = 4;
constexpr std::size_t kWriteBufferBytes = 8 * 1024;
// Compressed data is cut into IDAT chunks of this size; any size up to 2^31-1
// is valid, 64 KiB keeps streaming decoders' chunk buffers small.
constexpr std::size_t kIdatChunkBytes = 64 * 1024;
constexpr int kFastestLevel = Z_BEST_SPEED;
constexpr int kDefaultLevel = 6;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint8_t paeth_predictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// One filter over one row: dst[i] = cur[i] - predict(left, up, up_left),
// where the bytes left of the row's first pixel read as zero. The first
// pixel is done apart, so the loop over the rest has no branch and the
// compiler can vectorise it; a single switch per row (not per byte) picks it.
template <class Predict>
void filter_with(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t len, std::uint8_t* dst,
                 Predict predict) {
    const std::size_t head = std::min(len, kBytesPerPixel);
    for (std::size_t i = 0; i < head; ++i) dst[i] = static_cast<std::uint8_t>(cur[i] - predict(0, prev[i], 0));
    for (std::size_t i = head; i < len; ++i)
        dst[i] = static_cast<std::uint8_t>(
            cur[i] - predict(cur[i - kBytesPerPixel], prev[i], prev[i - kBytesPerPixel]));
}

// Filters one row of `len` bytes into out[1..len] and stores the type byte
// in out[0]. `prev` is the unfiltered row above (all zeros for the first).
void filter_row(PngFilter type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t len,
                std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(type);
    std::uint8_t* dst = out + 1;
    switch (type) {
        case PngFilter::None:
        case PngFilter::Adaptive:  // never passed here
            std::copy(cur, cur + len, dst);
            break;
        case PngFilter::Sub:
            filter_with(cur, prev, len, dst, [](int left, int, int) { return left; });
            break;
        case PngFilter::Up:
            filter_with(cur, prev, len, dst, [](int, int up, int) { return up; });
            break;
        case PngFilter::Average:
            filter_with(cur, prev, len, dst, [](int left, int up, int) { return (left + up) / 2; });
            break;
        case PngFilter::Paeth:
            filter_with(cur, prev, len, dst,
                        [](int left, int up, int up_left) { return paeth_predictor(left, up, up_left); });
            break;
    }
}

// The adaptive heuristic's cost: the filtered bytes read as signed values,
// summed by magnitude.
std::uint64_t signed_magnitude_sum(const std::uint8_t* filtered, std::size_t len) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const unsigned v = filtered[i];
        sum += v < 128 ? v : 256 - v;
    }
    return sum;
}

class Deflater {
public:
    Deflater() = default;
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() {
        if (initialised_) deflateEnd(&stream_);
    }

    Result<void> init(int level) {
        const int rc = deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) return unexpected(describe(rc));
        initialised_ = true;
        return {};
    }

    Result<void> feed(const std::uint8_t* data, std::size_t len) {
        // zlib counts input in 32-bit units; very wide rows go in slices.
        while (len > 0) {
            const std::size_t slice = std::min<std::size_t>(len, UINT_MAX);
            stream_.next_in = const_cast<Bytef*>(data);
            stream_.avail_in = static_cast<uInt>(slice);
            QV_TRY(pump(Z_NO_FLUSH));
            data += slice;
            len -= slice;
        }
        return {};
    }

    Result<void> finish() {
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        return pump(Z_FINISH);
    }

    std::vector<std::uint8_t> take_output() { return std::move(output_); }

private:
    Result<void> pump(int flush) {
        for (;;) {
            stream_.next_out = scratch_.data();
            stream_.avail_out = static_cast<uInt>(scratch_.size());
            const int rc = deflate(&stream_, flush);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return unexpected(describe(rc));
            output_.insert(output_.end(), scratch_.begin(), scratch_.end() - stream_.avail_out);
            if (flush == Z_FINISH) {
                if (rc == Z_STREAM_END) return {};
            } else if (stream_.avail_out != 0) {
                return {};  // all input taken
            }
        }
    }

    // zlib refuses only for lack of memory or a broken stream: a failure of
    // the encoder, not of the caller's values.
    Error describe(int rc) const {
        if (stream_.msg != nullptr) return Error::io(std::string("deflate failed: ") + stream_.msg);
        return Error::io(std::string("deflate failed: ") + zError(rc));
    }

    z_stream stream_{};
    bool initialised_ = false;
    std::array<std::uint8_t, 64 * 1024> scratch_{};
    std::vector<std::uint8_t> output_;
};

// A row with its alpha bytes set to 255, a texel at a time as one word
// (which the compiler turns into wide ORs).
void copy_opaque_row(const std::uint8_t* row, std::size_t len, std::uint8_t* out) {
    constexpr std::uint32_t kAlpha = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
    for (std::size_t i = 0; i + kBytesPerPixel <= len; i += kBytesPerPixel) {
        std::uint32_t texel;
        std::memcpy(&texel, row + i, sizeof texel);
        texel |= kAlpha;
        std::memcpy(out + i, &texel, sizeof texel);
    }
}

// Filters every row as the settings say and compresses the result as one
// zlib stream.
Result<std::vector<std::uint8_t>> compress_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height, PngWriteSettings settings) {
    Deflater deflater;
    QV_TRY(deflater.init(settings.fast_compression ? kFastestLevel : kDefaultLevel));

    const std::size_t row_bytes = static_cast<std::size_t>(width) * kBytesPerPixel;
    const std::vector<std::uint8_t> zero_row(row_bytes, 0);
    std::vector<std::uint8_t> line(row_bytes + 1);
    std::vector<std::uint8_t> candidate;
    if (settings.filter == PngFilter::Adaptive) candidate.resize(row_bytes + 1);

    // Opaque rows are filtered from copies: the row and the one above it.
    std::vector<std::uint8_t> opaque_cur, opaque_prev;
    if (settings.opaque && settings.filter != PngFilter::None) {
        opaque_cur.resize(row_bytes);
        opaque_prev.assign(row_bytes, 0);
    }

    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* cur = rgba.data() + static_cast<std::size_t>(y) * row_bytes;
        const std::uint8_t* prev = y == 0 ? zero_row.data() : cur - row_bytes;
        if (settings.opaque && settings.filter == PngFilter::None) {
            line[0] = static_cast<std::uint8_t>(PngFilter::None);
            copy_opaque_row(cur, row_bytes, line.data() + 1);
            QV_TRY(deflater.feed(line.data(), line.size()));
            continue;
        }
        if (settings.opaque) {
            copy_opaque_row(cur, row_bytes, opaque_cur.data());
            cur = opaque_cur.data();
            prev = opaque_prev.data();
        }
        if (settings.filter == PngFilter::Adaptive) {
            // Strict comparison: on a tie the earlier of Sub, Up, Average,
            // Paeth is kept.
            std::uint64_t best = UINT64_MAX;
            for (PngFilter type : {PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
                filter_row(type, cur, prev, row_bytes, candidate.data());
                const std::uint64_t cost = signed_magnitude_sum(candidate.data() + 1, row_bytes);
                if (cost < best) {
                    best = cost;
                    line.swap(candidate);
                }
            }
        } else {
            filter_row(settings.filter, cur, prev, row_bytes, line.data());
        }
        if (settings.opaque) opaque_cur.swap(opaque_prev);
        QV_TRY(deflater.feed(line.data(), line.size()));
    }
    QV_TRY(deflater.finish());
    return deflater.take_output();
}

void put_be32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

// The whole file in memory, for callers that want the bytes: the same
// sink calls as a file's.
struct ByteSink {
    std::vector<std::uint8_t>& bytes;
    Result<void> write(std::span<const std::uint8_t> more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return {};
    }
};

template <class Sink>
Result<void> write_chunk(Sink& out, const char (&type)[5], std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 8> head{};
    put_be32(head.data(), static_cast<std::uint32_t>(data.size()));
    std::copy(type, type + 4, head.begin() + 4);
    uLong crc = crc32(0L, head.data() + 4, 4);
    // crc32() treats a null buffer as a request for the initial value.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    std::array<std::uint8_t, 4> tail{};
    put_be32(tail.data(), static_cast<std::uint32_t>(crc));
    QV_TRY(out.write(head));
    QV_TRY(out.write(data));
    return out.write(tail);
}

template <class Sink>
Result<void> write_chunks(Sink& out, std::uint32_t width, std::uint32_t height,
                          const std::vector<std::uint8_t>& zdata) {
    QV_TRY(out.write(kSignature));

    std::array<std::uint8_t, 13> ihdr{};
    put_be32(ihdr.data(), width);
    put_be32(ihdr.data() + 4, height);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 6;   // colour type: truecolour with alpha
    ihdr[10] = 0;  // compression method
    ihdr[11] = 0;  // filter method
    ihdr[12] = 0;  // interlace method: none
    QV_TRY(write_chunk(out, "IHDR", ihdr));

    const std::span<const std::uint8_t> all(zdata);
    for (std::size_t at = 0; at < all.size(); at += kIdatChunkBytes) {
        QV_TRY(write_chunk(out, "IDAT", all.subspan(at, std::min(kIdatChunkBytes, all.size() - at))));
    }
    return write_chunk(out, "IEND", {});
}

Result<void> write_container(OutputFile& file, std::uint32_t width, std::uint32_t height,
                             const std::vector<std::uint8_t>& zdata) {
    BufferedWriter out(file, kWriteBufferBytes);
    QV_TRY(write_chunks(out, width, height, zdata));
    QV_TRY(out.flush());
    return file.close();
}

constexpr const char* kEncodeFailed = "failed to encode RGBA8 PNG";

// The caller's buffer against the size it claims, before any file exists.
Result<void> check_buffer(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > kMaxPixelCount)
        return unexpected(Error::invalid_argument("image dimensions overflow when computing buffer size"));
    const std::uint64_t expected = pixels * kBytesPerPixel;
    if (rgba.size() != expected) {
        return unexpected(Error::invalid_argument("PNG writer requires tight RGBA8 buffer: expected " +
                                                  std::to_string(expected) + " bytes, got " +
                                                  std::to_string(rgba.size())));
    }
    return {};
}

Result<OutputFile> create_png_file(std::string_view path) {
    auto file = OutputFile::create(path);
    if (!file)
        return unexpected(std::move(file).error().with_context("failed to create output PNG at " + std::string(path)));
    return file;
}

// An encoding failure keeps the kind of its cause: refused dimensions stay a
// refused value, a full disk stays an I/O error.
Result<std::vector<std::uint8_t>> encode_checked(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height, PngWriteSettings settings) {
    if (width == 0 || height == 0 || width > kMaxPngDimension || height > kMaxPngDimension) {
        return unexpected(Error::invalid_argument("invalid image dimensions " + std::to_string(width) + "x" +
                                                  std::to_string(height) +
                                                  ": width and height must be between 1 and 2147483647")
                              .with_context(kEncodeFailed));
    }
    auto zdata = compress_image(rgba, width, height, settings);
    if (!zdata) return unexpected(std::move(zdata).error().with_context(kEncodeFailed));
    return zdata;
}

Result<void> write_encoded(OutputFile& file, std::uint32_t width, std::uint32_t height,
                           const std::vector<std::uint8_t>& zdata) {
    auto written = write_container(file, width, height, zdata);
    if (!written) return unexpected(std::move(written).error().with_context(kEncodeFailed));
    return {};
}

}  // namespace

Result<void> write_png_rgba8_with_settings(std::string_view path, std::span<const std::uint8_t> rgba,
                                           std::uint32_t width, std::uint32_t height, PngWriteSettings settings) {
    QV_TRY(check_buffer(rgba, width, height));
    auto file = create_png_file(path);
    QV_TRY(file);
    auto zdata = encode_checked(rgba, width, height, settings);
    QV_TRY(zdata);
    return write_encoded(*file, width, height, *zdata);
}

Result<EncodedPng> encode_png_rgba8(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                    PngWriteSettings settings) {
    QV_TRY(check_buffer(rgba, width, height));
    auto zdata = encode_checked(rgba, width, height, settings);
    QV_TRY(zdata);
    return EncodedPng{width, height, settings, std::move(*zdata)};
}

Result<void> write_encoded_png(std::string_view path, const EncodedPng& png) {
    auto file = create_png_file(path);
    QV_TRY(file);
    return write_encoded(*file, png.width, png.height, png.zdata);
}

std::vector<std::uint8_t> encoded_png_file_bytes(const EncodedPng& png) {
    // Signature, header, end and 12 bytes around each data chunk.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kSignature.size() + 25 + 12 + png.zdata.size() + 12 * (png.zdata.size() / kIdatChunkBytes + 1));
    ByteSink sink{bytes};
    (void)write_chunks(sink, png.width, png.height, png.zdata);  // a sink in memory never fails
    return bytes;
}

}  // namespace qv::formats::files
