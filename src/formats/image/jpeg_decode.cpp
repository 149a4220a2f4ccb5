// libjpeg reports failures through its error manager, which here longjmps
// back: as with PNG, each call that can fail runs in a small function that
// holds no object with a destructor and writes through pointers into the
// reader.
#include "formats/image/jpeg_decode.hpp"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <csetjmp>

#include "formats/files/regular_file.hpp"
#include "formats/image/image_file.hpp"

namespace qv::formats::image {

namespace {

struct JpegFailure {
    jpeg_error_mgr manager;  // first, so the library's pointer is ours too
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 128] = {};
    bool refused = false;  // by a limit, not by broken data
};

void jpeg_failure_exit(j_common_ptr cinfo) {
    auto* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, failure->message);
    std::longjmp(failure->jump, 1);
}

void jpeg_ignore_message(j_common_ptr) {}

// What a multi-scan image keeps while it is decoded: every block of every
// component, 64 coefficients of two bytes each.
std::uint64_t coefficient_bytes(const jpeg_decompress_struct& cinfo) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += std::uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    return blocks * sizeof(JBLOCK);
}

// How far opening a JPEG goes: the header alone (the output size worked out
// from it), or on to rows that can be read (a multi-scan image taken in
// whole).
enum class JpegOpen { Header, Rows };

bool jpeg_start(jpeg_decompress_struct* cinfo, std::FILE* file, std::uint32_t max_dimension, JpegOpen until,
                JpegFailure* failure) {
    if (setjmp(failure->jump)) return false;
    jpeg_create_decompress(cinfo);
    // Whole-image coefficient buffers beyond this make libjpeg fail rather
    // than allocate; the check below says why before it gets there.
    cinfo->mem->max_memory_to_use = static_cast<long>(kMaxWholeDecodeBytes);
    jpeg_stdio_src(cinfo, file);
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->image_width > max_dimension || cinfo->image_height > max_dimension) {
        failure->refused = true;
        std::snprintf(failure->message, sizeof failure->message, "%s",
                      oversized_image_message(cinfo->image_width, cinfo->image_height, max_dimension).c_str());
        return false;
    }
    if (jpeg_has_multiple_scans(cinfo) && coefficient_bytes(*cinfo) > kMaxWholeDecodeBytes) {
        failure->refused = true;
        std::snprintf(failure->message, sizeof failure->message,
                      "progressive image is %ux%u pixels, over the limit of %llu bytes for images decoded whole",
                      cinfo->image_width, cinfo->image_height,
                      static_cast<unsigned long long>(kMaxWholeDecodeBytes));
        return false;
    }
    cinfo->out_color_space = JCS_EXT_RGBA;
    if (until == JpegOpen::Header)
        jpeg_calc_output_dimensions(cinfo);
    else
        jpeg_start_decompress(cinfo);
    return true;
}

bool jpeg_next_row(jpeg_decompress_struct* cinfo, JSAMPROW row, JpegFailure* failure) {
    if (setjmp(failure->jump)) return false;
    while (jpeg_read_scanlines(cinfo, &row, 1) == 0) {
        // A suspending source would return 0; the stdio source never does,
        // but a stream that does must not spin here.
        std::snprintf(failure->message, sizeof failure->message, "JPEG decoder returned no row");
        return false;
    }
    return true;
}

bool jpeg_finish(jpeg_decompress_struct* cinfo, JpegFailure* failure) {
    if (setjmp(failure->jump)) return false;
    jpeg_finish_decompress(cinfo);
    return true;
}

class JpegRows final : public RgbaRowReader {
public:
    static Result<std::unique_ptr<JpegRows>> open(formats::files::RegularFile::Stream stream, std::uint32_t max_dimension,
                                                  JpegOpen until = JpegOpen::Rows) {
        std::unique_ptr<JpegRows> rows(new JpegRows(std::move(stream)));
        rows->cinfo_.err = jpeg_std_error(&rows->failure_.manager);
        rows->failure_.manager.error_exit = jpeg_failure_exit;
        rows->failure_.manager.output_message = jpeg_ignore_message;
        rows->created_ = true;
        if (!jpeg_start(&rows->cinfo_, rows->stream_.get(), max_dimension, until, &rows->failure_))
            return unexpected(rows->failure());
        rows->width_ = rows->cinfo_.output_width;
        rows->height_ = rows->cinfo_.output_height;
        return rows;
    }

    ~JpegRows() override {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }

    Result<void> read_row(std::span<std::uint8_t> row) override {
        if (next_ >= height_ || row.size() != std::size_t{width_} * 4)
            return unexpected(Error::invalid_argument("no such JPEG row"));
        if (!jpeg_next_row(&cinfo_, row.data(), &failure_)) return unexpected(failure());
        // The last row also reads the end of the stream, as a whole decode does.
        if (++next_ == height_ && !jpeg_finish(&cinfo_, &failure_)) return unexpected(failure());
        return {};
    }

private:
    explicit JpegRows(formats::files::RegularFile::Stream stream) : stream_(std::move(stream)) {}

    Error failure() const {
        return failure_.refused ? Error::unsupported(failure_.message) : Error::invalid_data(failure_.message);
    }

    formats::files::RegularFile::Stream stream_;
    jpeg_decompress_struct cinfo_{};
    JpegFailure failure_;
    bool created_ = false;
    std::uint32_t next_ = 0;
};

Result<std::unique_ptr<JpegRows>> open_jpeg_file(const std::string& path, std::uint32_t max_dimension,
                                                 JpegOpen until) {
    auto file = formats::files::RegularFile::open(path);
    QV_TRY(file);
    auto stream = std::move(*file).into_stream();
    QV_TRY(stream);
    return JpegRows::open(std::move(*stream), max_dimension, until);
}

}  // namespace

Result<std::unique_ptr<RgbaRowReader>> open_jpeg_rows(const std::string& path, std::uint32_t max_dimension) {
    auto rows = open_jpeg_file(path, max_dimension, JpegOpen::Rows);
    QV_TRY(rows);
    return std::unique_ptr<RgbaRowReader>(std::move(*rows));
}

Result<ImageSize> read_jpeg_size(const std::string& path, std::uint32_t max_dimension) {
    auto rows = open_jpeg_file(path, max_dimension, JpegOpen::Header);
    QV_TRY(rows);
    return ImageSize{(*rows)->width(), (*rows)->height()};
}

Result<RgbaImage> read_jpeg_file(const std::string& path, std::uint32_t max_dimension) {
    auto rows = open_jpeg_rows(path, max_dimension);
    QV_TRY(rows);
    return read_all_rows(**rows);
}

}  // namespace qv::formats::image
