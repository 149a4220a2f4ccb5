// libpng reports failures by longjmp, which skips C++ destructors. Every
// call into libpng that can fail therefore runs in a small function that
// holds no object with a destructor of its own: what must outlive a failure
// (the reader, the rows, the message) lives in the caller and is reached
// through pointers.
#include "formats/image/png_decode.hpp"

#include <png.h>

#include <bit>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/files/regular_file.hpp"
#include "formats/image/image_file.hpp"
#include "formats/image/luminance.hpp"

namespace qv::formats::image {

namespace {

// Ancillary chunks (text, colour profiles) may hold compressed data of their
// own: none of them may make libpng allocate more than this, nor may a file
// hold more than kMaxAncillaryChunks of them.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxAncillaryChunks = 1000;

// What the decoded rows hold: the image library's RGBA8, or, for data
// (heights) that needs the full depth, 16-bit samples in host byte order:
// one per pixel for grey images, red, green and blue for colour ones.
enum class PngLayout { Rgba8, Deep };

struct PngFailure {
    char message[256] = {};
    bool refused = false;  // by a limit, not by broken data
};

struct PngMemorySource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
};

void png_failure_handler(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message ? message : "unknown libpng error");
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

void png_read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngMemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

// Reads the header, refuses oversized images and sets up the conversion to
// `layout`. False on failure, with failure->message set.
bool png_start(png_structp png, png_infop info, PngLayout layout, std::uint32_t max_dimension, png_uint_32* width,
               png_uint_32* height, std::size_t* pixel_bytes, bool* interlaced, PngFailure* failure) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (*width > max_dimension || *height > max_dimension) {
        failure->refused = true;
        std::snprintf(failure->message, sizeof failure->message, "%s",
                      oversized_image_message(*width, *height, max_dimension).c_str());
        return false;
    }
    // Palettes, low bit depths and the transparency chunk expand to full
    // channels. No gamma conversion is asked for: the values stay as the
    // file encodes them.
    png_set_expand(png);
    if (layout == PngLayout::Rgba8) {
        // 16-bit channels are scaled (not truncated) to 8 bits.
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        *pixel_bytes = 4;
    } else {
        // 8-bit channels widen by replication (255 becomes 65535); alpha
        // goes. Colour stays colour: libpng's own reduction to grey works in
        // linear light when the file names its gamma, which would make the
        // same colour a different height in another format.
        png_set_strip_alpha(png);
        png_set_expand_16(png);
        if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
        const bool colour = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) != 0;
        *pixel_bytes = colour ? 6 : 2;
    }
    *interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{*width} * *pixel_bytes) {
        std::snprintf(failure->message, sizeof failure->message, "%s",
                      layout == PngLayout::Rgba8 ? "PNG did not convert to 8-bit RGBA"
                                                 : "PNG did not convert to 16-bit samples");
        return false;
    }
    return true;
}

bool png_next_row(png_structp png, png_bytep row, PngFailure* failure) {
    (void)failure;  // reached through libpng's error pointer
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool png_whole_image(png_structp png, png_bytepp rows, PngFailure* failure) {
    (void)failure;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

// How far opening a PNG goes: the header alone, or on to rows that can be
// read (an interlaced image decoded whole).
enum class PngOpen { Header, Rows };

// Rows of a PNG. In the Deep layout a row holds pixel_bytes() per pixel, so
// such a reader never leaves this file as an RgbaRowReader.
class PngRows final : public RgbaRowReader {
public:
    // Reads through `read` from `source`, which must outlive the reader
    // unless the reader owns it (`stream`); without `read`, libpng reads the
    // C stream `source` itself.
    static Result<std::unique_ptr<PngRows>> open(void* source, png_rw_ptr read, formats::files::RegularFile::Stream stream,
                                                 PngLayout layout, std::uint32_t max_dimension,
                                                 PngOpen until = PngOpen::Rows) {
        std::unique_ptr<PngRows> rows(new PngRows(std::move(stream)));
        rows->png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &rows->failure_, png_failure_handler,
                                            png_ignore_warning);
        if (rows->png_) rows->info_ = png_create_info_struct(rows->png_);
        if (!rows->png_ || !rows->info_) return unexpected(Error::io("cannot create a PNG reader"));
        png_set_read_fn(rows->png_, source, read);
        png_set_chunk_malloc_max(rows->png_, kMaxChunkBytes);
        png_set_chunk_cache_max(rows->png_, kMaxAncillaryChunks);

        png_uint_32 width = 0;
        png_uint_32 height = 0;
        bool interlaced = false;
        if (!png_start(rows->png_, rows->info_, layout, max_dimension, &width, &height, &rows->pixel_bytes_,
                       &interlaced, &rows->failure_))
            return unexpected(rows->failure());
        rows->width_ = width;
        rows->height_ = height;
        if (interlaced) {
            QV_TRY(rows->check_whole_size());
            if (until == PngOpen::Rows) QV_TRY(rows->decode_whole());
        }
        return rows;
    }

    ~PngRows() override {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }

    std::size_t pixel_bytes() const noexcept { return pixel_bytes_; }

    Result<void> read_row(std::span<std::uint8_t> row) override {
        if (next_ >= height_ || row.size() != std::size_t{width_} * pixel_bytes_)
            return unexpected(Error::invalid_argument("no such PNG row"));
        if (!whole_.empty()) {
            std::memcpy(row.data(), whole_.data() + std::size_t{next_++} * row.size(), row.size());
            return {};
        }
        if (!png_next_row(png_, row.data(), &failure_)) return unexpected(failure());
        ++next_;
        return {};
    }

private:
    explicit PngRows(formats::files::RegularFile::Stream stream) : stream_(std::move(stream)) {}

    Error failure() const {
        return failure_.refused ? Error::unsupported(failure_.message) : Error::invalid_data(failure_.message);
    }

    std::uint64_t whole_bytes() const noexcept { return std::uint64_t{width_} * pixel_bytes_ * height_; }

    // An interlaced image is decoded whole: refused, from the header, when
    // that passes the whole-image budget.
    Result<void> check_whole_size() const {
        if (whole_bytes() <= kMaxWholeDecodeBytes) return {};
        return unexpected(Error::unsupported("interlaced image is " + std::to_string(width_) + "x" +
                                             std::to_string(height_) + " pixels, over the limit of " +
                                             std::to_string(kMaxWholeDecodeBytes) +
                                             " bytes for images decoded whole"));
    }

    // All passes of an interlaced image at once (its size checked).
    Result<void> decode_whole() {
        const std::size_t row_bytes = std::size_t{width_} * pixel_bytes_;
        whole_.resize(whole_bytes());
        std::vector<png_bytep> table(height_);
        for (std::uint32_t y = 0; y < height_; ++y) table[y] = whole_.data() + std::size_t{y} * row_bytes;
        if (!png_whole_image(png_, table.data(), &failure_)) return unexpected(failure());
        return {};
    }

    formats::files::RegularFile::Stream stream_;
    std::size_t pixel_bytes_ = 4;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PngFailure failure_;
    std::vector<std::uint8_t> whole_;
    std::uint32_t next_ = 0;
};

formats::files::RegularFile::Stream no_stream() { return formats::files::RegularFile::Stream(nullptr, std::fclose); }

Result<std::unique_ptr<PngRows>> open_png_file(const std::string& path, PngLayout layout,
                                               std::uint32_t max_dimension, PngOpen until = PngOpen::Rows) {
    auto file = formats::files::RegularFile::open(path);
    QV_TRY(file);
    auto stream = std::move(*file).into_stream();
    QV_TRY(stream);
    std::FILE* source = stream->get();
    return PngRows::open(source, nullptr, std::move(*stream), layout, max_dimension, until);
}

}  // namespace

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, std::uint32_t max_dimension) {
    PngMemorySource source{bytes.data(), bytes.size(), 0};
    auto rows = PngRows::open(&source, png_read_from_memory, no_stream(), PngLayout::Rgba8, max_dimension);
    QV_TRY(rows);
    return read_all_rows(**rows);
}

Result<std::unique_ptr<RgbaRowReader>> open_png_rows(const std::string& path, std::uint32_t max_dimension) {
    auto rows = open_png_file(path, PngLayout::Rgba8, max_dimension);
    QV_TRY(rows);
    return std::unique_ptr<RgbaRowReader>(std::move(*rows));
}

Result<ImageSize> read_png_size(const std::string& path, std::uint32_t max_dimension) {
    auto rows = open_png_file(path, PngLayout::Rgba8, max_dimension, PngOpen::Header);
    QV_TRY(rows);
    return ImageSize{(*rows)->width(), (*rows)->height()};
}

Result<Grey16Image> read_png_grey16_file(const std::string& path, std::uint32_t max_dimension) {
    auto opened = open_png_file(path, PngLayout::Deep, max_dimension);
    QV_TRY(opened);
    PngRows& rows = **opened;
    const std::size_t channels = rows.pixel_bytes() / 2;
    Grey16Image image;
    image.width = rows.width();
    image.height = rows.height();
    image.samples.resize(image.sample_count());
    std::vector<std::uint16_t> row(std::size_t{image.width} * channels);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        QV_TRY(rows.read_row(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(row.data()), row.size() * 2)));
        std::uint16_t* out = image.samples.data() + std::size_t{y} * image.width;
        if (channels == 1)
            std::copy(row.begin(), row.end(), out);
        else
            for (std::uint32_t x = 0; x < image.width; ++x) out[x] = luminance16(&row[std::size_t{x} * 3]);
    }
    return image;
}

Result<RgbaImage> read_png_file(const std::string& path, std::uint32_t max_dimension) {
    auto rows = open_png_rows(path, max_dimension);
    QV_TRY(rows);
    return read_all_rows(**rows);
}

}  // namespace qv::formats::image
