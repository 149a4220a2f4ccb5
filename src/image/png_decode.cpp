// libpng reports failures by longjmp, which skips C++ destructors. The
// decoding steps therefore run in one function that holds no object with a
// destructor of its own: what must outlive a failure (the output image, the
// row table, the message) lives in the caller's frame and is reached through
// pointers.
#include "image/png_decode.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image/image_file.hpp"
#include "image/regular_file.hpp"

namespace qv::image {

namespace {

struct PngFailure {
    char message[256] = {};
    bool oversized = false;
};

struct PngMemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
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

// Reads the header, refuses oversized images, then decodes every row as
// 8-bit RGBA into *out. False on failure, with failure->message set.
bool png_decode_steps(png_structp png, png_infop info, std::uint32_t max_dimension, RgbaImage* out,
                      std::vector<png_bytep>* rows, PngFailure* failure) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width > max_dimension || height > max_dimension) {
        failure->oversized = true;
        std::snprintf(failure->message, sizeof failure->message, "%s",
                      oversized_image_message(width, height, max_dimension).c_str());
        return false;
    }
    // Palettes, low bit depths and the transparency chunk expand to full
    // channels; 16-bit channels are scaled (not truncated) to 8 bits. No
    // gamma conversion is asked for: the bytes stay as the file encodes them.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
        std::snprintf(failure->message, sizeof failure->message, "PNG did not convert to 8-bit RGBA");
        return false;
    }
    out->width = width;
    out->height = height;
    out->pixels.resize(out->byte_size());
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = out->pixels.data() + std::size_t{y} * width * 4;
    png_read_image(png, rows->data());
    return true;
}


Result<RgbaImage> decode_with(void* source, void (*attach)(png_structp, void*), std::uint32_t max_dimension) {
    PngFailure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, png_failure_handler, png_ignore_warning);
    if (!png) return unexpected(Error::io("cannot create a PNG reader"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return unexpected(Error::io("cannot create a PNG reader"));
    }
    attach(png, source);
    RgbaImage image;
    std::vector<png_bytep> rows;
    const bool ok = png_decode_steps(png, info, max_dimension, &image, &rows, &failure);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return unexpected(failure.oversized ? Error::unsupported(failure.message) : Error::invalid_data(failure.message));
    return image;
}

}  // namespace

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, std::uint32_t max_dimension) {
    PngMemorySource source{bytes.data(), bytes.size(), 0};
    return decode_with(
        &source, [](png_structp png, void* s) { png_set_read_fn(png, s, png_read_from_memory); }, max_dimension);
}

Result<RgbaImage> read_png_file(const std::string& path, std::uint32_t max_dimension) {
    auto opened = open_regular_image_file(path);
    if (!opened) return unexpected(std::move(opened).error());
    ImageFile file = std::move(*opened);
    return decode_with(
        file.get(), [](png_structp png, void* f) { png_init_io(png, static_cast<std::FILE*>(f)); }, max_dimension);
}

}  // namespace qv::image
