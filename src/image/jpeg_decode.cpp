// libjpeg reports failures through its error manager, which here longjmps
// back: as with PNG, the decoding steps hold no object with a destructor and
// write through pointers into the caller's frame.
#include "image/jpeg_decode.hpp"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <memory>

#include "image/image_file.hpp"
#include "image/regular_file.hpp"

namespace qv::image {

namespace {

struct JpegFailure {
    jpeg_error_mgr manager;  // first, so the library's pointer is ours too
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64] = {};
    bool oversized = false;
};

void jpeg_failure_exit(j_common_ptr cinfo) {
    auto* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, failure->message);
    std::longjmp(failure->jump, 1);
}

void jpeg_ignore_message(j_common_ptr) {}

bool jpeg_decode_steps(jpeg_decompress_struct* cinfo, std::FILE* file, std::uint32_t max_dimension, RgbaImage* out,
                       JpegFailure* failure) {
    if (setjmp(failure->jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, file);
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->image_width > max_dimension || cinfo->image_height > max_dimension) {
        failure->oversized = true;
        std::snprintf(failure->message, sizeof failure->message, "%s",
                      oversized_image_message(cinfo->image_width, cinfo->image_height, max_dimension).c_str());
        return false;
    }
    cinfo->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    out->pixels.resize(out->byte_size());
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->pixels.data() + std::size_t{cinfo->output_scanline} * out->width * 4;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

Result<RgbaImage> read_jpeg_file(const std::string& path, std::uint32_t max_dimension) {
    auto opened = open_regular_image_file(path);
    if (!opened) return unexpected(std::move(opened).error());
    ImageFile file = std::move(*opened);
    jpeg_decompress_struct cinfo{};
    JpegFailure failure;
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_failure_exit;
    failure.manager.output_message = jpeg_ignore_message;
    RgbaImage image;
    const bool ok = jpeg_decode_steps(&cinfo, file.get(), max_dimension, &image, &failure);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) return unexpected(failure.oversized ? Error::unsupported(failure.message) : Error::invalid_data(failure.message));
    return image;
}

}  // namespace qv::image
