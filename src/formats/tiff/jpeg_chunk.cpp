// libjpeg reports failures through its error manager, which here longjmps
// back: each call that can fail runs in a small function that holds no
// object with a destructor and writes through pointers.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "formats/tiff/chunk_decompression.hpp"

namespace qv::formats::tiff {

namespace {

struct JpegFailure {
    jpeg_error_mgr manager;  // first, so the library's pointer is ours too
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

void jpeg_failure_exit(j_common_ptr cinfo) {
    auto* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, failure->message);
    std::longjmp(failure->jump, 1);
}

void jpeg_ignore_message(j_common_ptr) {}

// A TIFF chunk is small; a coefficient buffer past this is not one.
constexpr long kMaxJpegMemory = 256l << 20;

bool jpeg_start(jpeg_decompress_struct* cinfo, std::span<const std::uint8_t> tables,
                std::span<const std::uint8_t> stream, JpegFailure* failure) {
    if (setjmp(failure->jump)) return false;
    cinfo->mem->max_memory_to_use = kMaxJpegMemory;
    if (!tables.empty()) {
        jpeg_mem_src(cinfo, tables.data(), static_cast<unsigned long>(tables.size()));
        jpeg_read_header(cinfo, FALSE);
    }
    jpeg_mem_src(cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(cinfo, TRUE);
    // Three components come out as RGB whether stored as YCbCr or RGB.
    cinfo->out_color_space = cinfo->num_components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    return true;
}

bool jpeg_begin(jpeg_decompress_struct* cinfo, JpegFailure* failure) {
    if (setjmp(failure->jump)) return false;
    jpeg_start_decompress(cinfo);
    return true;
}

bool jpeg_row(jpeg_decompress_struct* cinfo, JSAMPROW row, JpegFailure* failure) {
    if (setjmp(failure->jump)) return false;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
        std::snprintf(failure->message, sizeof failure->message, "JPEG decoder returned no row");
        return false;
    }
    return true;
}

}  // namespace

TiffResult<std::vector<std::uint8_t>> decode_jpeg_chunk(std::span<const std::uint8_t> stream,
                                                        std::span<const std::uint8_t> tables,
                                                        const JpegChunkShape& shape) {
    jpeg_decompress_struct cinfo{};
    JpegFailure failure;
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_failure_exit;
    failure.manager.output_message = jpeg_ignore_message;
    jpeg_create_decompress(&cinfo);
    const auto failed = [&](std::string text) {
        jpeg_destroy_decompress(&cinfo);
        return fail(TiffError::malformed("JPEG: " + text));
    };
    if (!jpeg_start(&cinfo, tables, stream, &failure)) return failed(failure.message);
    const std::uint32_t components = cinfo.num_components == 3 ? 3 : 1;
    if ((cinfo.num_components != 1 && cinfo.num_components != 3) || components != shape.components ||
        cinfo.image_width != shape.width || cinfo.image_height < shape.rows) {
        return failed("stream of " + std::to_string(cinfo.image_width) + "x" + std::to_string(cinfo.image_height) +
                      " pixels with " + std::to_string(cinfo.num_components) + " components does not fit a " +
                      std::to_string(shape.width) + "x" + std::to_string(shape.rows) + " chunk of " +
                      std::to_string(shape.components));
    }
    if (!jpeg_begin(&cinfo, &failure)) return failed(failure.message);
    const std::size_t row_bytes = std::size_t{shape.width} * components;
    std::vector<std::uint8_t> out(row_bytes * shape.rows);
    for (std::uint32_t y = 0; y < shape.rows; ++y) {
        if (!jpeg_row(&cinfo, out.data() + row_bytes * y, &failure)) return failed(failure.message);
    }
    jpeg_destroy_decompress(&cinfo);
    return out;
}

}  // namespace qv::formats::tiff
