/*
 * Decodes one flat part of an OpenEXR file into interleaved float RGB through the library's C
 * interface. load_exr opens the file itself and lets the library pull bytes through read_at and
 * query_size, while remember_error keeps the text for its failure messages. The header is checked
 * first: part, window, channels, sampling, then claimed size against file size and budget. Only
 * after that is the image allocated, and each scanline block or tile goes through the same decode
 * step, which places its samples by their offset from the data window's corner.
 */
#include "formats/files/exr_reader.hpp"

#include <OpenEXR/openexr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include "formats/files/decode_budget.hpp"
#include "formats/files/exr_samples.hpp"
#include "formats/files/regular_file.hpp"

namespace qv::formats::files {
namespace {

// The last message the library reported on this thread.
thread_local std::string last_exr_message;

// Called from the C library: nothing may be thrown through it. A message
// that cannot be copied (no memory left) leaves the text empty.
void remember_error(exr_const_context_t, exr_result_t code, const char* message) noexcept {
    try {
        // The library may report a code without a text; its standard text for that code then
        // stands in.
        last_exr_message = message ? message : exr_get_default_error_message(code);
    } catch (...) {
        last_exr_message.clear();
    }
}

// Handed to the callbacks as user data. It borrows the descriptor, so it and the open file must
// outlive the library context.
struct Source {
    int fd = -1;
    std::int64_t size = 0;
};

// The library's reader and size query; C callbacks too, which throw nothing.
std::int64_t read_at(exr_const_context_t, void* userdata, void* buffer, std::uint64_t size, std::uint64_t offset,
                     exr_stream_error_func_ptr_t) noexcept {
    const Source& source = *static_cast<const Source*>(userdata);
    std::uint64_t done = 0;
    while (done < size) {
        // pread may deliver less than asked, so the loop continues from `done`. It takes an
        // explicit offset and leaves the descriptor's own position alone.
        const ssize_t n = ::pread(source.fd, static_cast<char*>(buffer) + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // At the end of the file the short count is returned, leaving the library to judge whether
        // it got enough.
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t query_size(exr_const_context_t, void* userdata) noexcept {
    return static_cast<const Source*>(userdata)->size;
}

// The longest side a float RGB image within the decoding budget can have.
constexpr int kMaxLibrarySide = static_cast<int>(kMaxDecodedImageBytes / (3 * sizeof(float)));

// The largest ratio of decoded to stored bytes each compression can reach:
// none stores every byte, RLE repeats one byte at most 128 times for two,
// B44 packs 32 bytes into no fewer than 3, deflate (ZIP, PXR24) expands at
// most 1032-fold, PIZ's Huffman run codes stay below that, and DWA keeps one
// value per 8 x 8 block before deflating it. Generous on purpose: the check
// only has to refuse headers that no file of this size could back.
std::uint64_t max_expansion(exr_compression_t compression) {
    switch (compression) {
        case EXR_COMPRESSION_NONE: return 1;
        case EXR_COMPRESSION_RLE: return 64;
        case EXR_COMPRESSION_B44:
        // 32 / 3 is about 10.7, rounded up so that a genuine file is not refused.
        case EXR_COMPRESSION_B44A: return 11;
        case EXR_COMPRESSION_ZIPS:
        case EXR_COMPRESSION_ZIP:
        case EXR_COMPRESSION_PIZ: return 1032;
        // PXR24 keeps 3 of a float's 4 bytes before deflating, so the deflate bound grows by a
        // third: 1032 x 4 / 3 = 1376.
        case EXR_COMPRESSION_PXR24: return 1376;
        default: return 1032 * 64;
    }
}

// Ties exr_finish to scope, so that each early return in load_exr releases the library's state.
class Context {
public:
    ~Context() {
        if (ctxt_) exr_finish(&ctxt_);
    }
    exr_context_t* out() { return &ctxt_; }
    exr_context_t get() const { return ctxt_; }

private:
    exr_context_t ctxt_ = nullptr;
};

}  // namespace

Result<HdrImage> load_exr(std::string_view path) {
    const std::string name(path);
    const auto read_failure = [&](const std::string& cause) {
        return unexpected(Error::io("Failed to read EXR file '" + name + "': " + cause));
    };
    auto file = RegularFile::open(path);
    if (!file) return read_failure(file.error().message());
    Source source{file->fd(), static_cast<std::int64_t>(file->size())};

    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = remember_error;
    init.user_data = &source;
    // With a read function set, the library takes its bytes from read_at instead of opening the
    // path itself.
    init.read_fn = read_at;
    init.size_fn = query_size;
    // The library's own header checks: no side longer than the decoding
    // budget could ever hold, so absurd headers stop at parsing.
    init.max_image_width = kMaxLibrarySide;
    init.max_image_height = kMaxLibrarySide;
    init.max_tile_width = kMaxLibrarySide;
    init.max_tile_height = kMaxLibrarySide;
    // Declared after `file` and `source`, so it is destroyed before them and the library finishes
    // while the descriptor is still open.
    Context ctxt;
    // The text is kept per thread and outlives a call; clearing it stops an earlier load's message
    // from appearing in this one's error.
    last_exr_message.clear();
    if (exr_start_read(ctxt.out(), name.c_str(), &init) != EXR_ERR_SUCCESS) return read_failure(last_exr_message);

    int parts = 0;
    if (exr_get_count(ctxt.get(), &parts) != EXR_ERR_SUCCESS) return read_failure(last_exr_message);
    int part = -1;
    exr_storage_t storage = EXR_STORAGE_LAST_TYPE;
    // The loop ends as soon as a part is chosen, so `storage` still holds that part's type when
    // the decoding path is picked below. Deep parts are passed over.
    for (int p = 0; p < parts && part < 0; ++p) {
        if (exr_get_storage(ctxt.get(), p, &storage) != EXR_ERR_SUCCESS) return read_failure(last_exr_message);
        if (storage == EXR_STORAGE_SCANLINE || storage == EXR_STORAGE_TILED) part = p;
    }
    if (part < 0) return read_failure("no flat image part");

    exr_attr_box2i_t window{};
    if (exr_get_data_window(ctxt.get(), part, &window) != EXR_ERR_SUCCESS) return read_failure(last_exr_message);
    // The window's corners are inclusive and may be negative: x from -10 to 9 is 20 pixels wide.
    // 64 bits keep the subtraction from overflowing at extreme corners.
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0)
        return unexpected(Error::upload("EXR file '" + name + "' dimensions cannot be zero"));
    constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
    if (width > kU32Max || height > kU32Max) {
        return unexpected(Error::upload("EXR image '" + name + "' dimensions " + std::to_string(width) + "x" +
                                              std::to_string(height) + " exceed supported u32 range"));
    }

    const exr_attr_chlist_t* channels = nullptr;
    if (exr_get_channels(ctxt.get(), part, &channels) != EXR_ERR_SUCCESS) return read_failure(last_exr_message);
    constexpr std::array<std::string_view, 3> kWanted = {"R", "G", "B"};
    std::array<const exr_attr_chlist_entry_t*, 3> found{};
    for (int c = 0; c < channels->num_channels; ++c) {
        const exr_attr_chlist_entry_t& entry = channels->entries[c];
        const std::string_view channel(entry.name.str, static_cast<std::size_t>(entry.name.length));
        // Names must match exactly; a layered name such as "diffuse.R" does not count as R.
        for (std::size_t k = 0; k < kWanted.size(); ++k)
            if (channel == kWanted[k]) found[k] = &entry;
    }
    for (const auto* entry : found) {
        if (!entry) {
            return unexpected(
                Error::upload("EXR file '" + name + "' is missing one of the required R, G, B channels"));
        }
    }
    const std::string size_text = std::to_string(width) + "x" + std::to_string(height);
    for (const auto* entry : found) {
        // Subsampled channels hold fewer samples than pixels, while the size estimate and the copy
        // below both rely on one sample per pixel.
        if (entry->x_sampling != 1 || entry->y_sampling != 1) {
            return unexpected(Error::upload("EXR file '" + name +
                                                  "' channel sample counts do not match " + size_text +
                                                  " dimensions"));
        }
    }

    // A header is only a claim: before anything of the image's size is
    // reserved, the file has to be large enough to hold it.
    exr_compression_t compression = EXR_COMPRESSION_NONE;
    if (exr_get_compression(ctxt.get(), part, &compression) != EXR_ERR_SUCCESS) return read_failure(last_exr_message);
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    std::uint64_t bytes_per_pixel = 0;
    for (const auto* entry : found) bytes_per_pixel += entry->pixel_type == EXR_PIXEL_HALF ? 2 : 4;
    const std::uint64_t file_bytes = static_cast<std::uint64_t>(source.size);
    // Only R, G and B are counted; further channels would need still more file. For example,
    // 1000x1000 in three HALF channels claims 6000000 bytes, so an uncompressed file must have at
    // least that many and an RLE file at least 93750.
    const unsigned __int128 claimed = static_cast<unsigned __int128>(pixels) * bytes_per_pixel;
    const unsigned __int128 holdable = static_cast<unsigned __int128>(file_bytes) * max_expansion(compression);
    if (claimed > holdable) {
        return unexpected(Error::upload("EXR file '" + name + "' dimensions " + size_text +
                                              " exceed what its " + std::to_string(file_bytes) + " bytes can hold"));
    }

    // Separate from the check above: a large, well-compressed file can back its claim and still
    // decode to more than the budget. Floats are counted here, whatever the stored type.
    QV_TRY(check_decoded_size("EXR file '" + name + "'", static_cast<std::uint64_t>(width),
                              static_cast<std::uint64_t>(height), 3 * sizeof(float)));

    // Each chunk is decoded into a small buffer of its own and widened
    // straight into the interleaved image, so the image is the only thing of
    // its size ever held.
    HdrImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.data.assign(pixels * 3, 0.0f);
    std::array<std::uint64_t, 3> sample_bytes{};
    for (std::size_t k = 0; k < 3; ++k) sample_bytes[k] = found[k]->pixel_type == EXR_PIXEL_HALF ? 2 : 4;
    // Shared by all calls of `decode`, so their memory is reused from chunk to chunk.
    std::array<std::vector<std::uint8_t>, 3> planes;

    const auto mismatch = [&] {
        return unexpected(Error::upload("EXR file '" + name + "' channel sample counts do not match " + size_text +
                                        " dimensions"));
    };
    const auto decode = [&](const exr_chunk_info_t& chunk, std::int64_t x0, std::int64_t y0) -> Result<void> {
        // The copy loop below writes without further checks, so the chunk's whole rectangle has to
        // lie within the image here.
        if (chunk.width <= 0 || chunk.height <= 0 || x0 < 0 || y0 < 0 || x0 + chunk.width > width ||
            y0 + chunk.height > height)
            return mismatch();
        const std::uint64_t chunk_pixels = static_cast<std::uint64_t>(chunk.width) * chunk.height;
        for (std::size_t k = 0; k < 3; ++k) planes[k].assign(chunk_pixels * sample_bytes[k], 0);

        exr_decode_pipeline_t decoder = EXR_DECODE_PIPELINE_INITIALIZER;
        if (exr_decoding_initialize(ctxt.get(), part, &chunk, &decoder) != EXR_ERR_SUCCESS)
            return read_failure(last_exr_message);
        for (int c = 0; c < decoder.channel_count; ++c) {
            exr_coding_channel_info_t& channel = decoder.channels[c];
            // A null target makes the library skip the channel, which is how alpha and other
            // extras are ignored.
            channel.decode_to_ptr = nullptr;
            for (std::size_t k = 0; k < 3; ++k) {
                if (std::string_view(channel.channel_name) != kWanted[k]) continue;
                const auto bytes = static_cast<std::int32_t>(sample_bytes[k]);
                channel.user_bytes_per_element = static_cast<std::int16_t>(bytes);
                // Asking for the stored type keeps the library from converting; samples_to_f32
                // does the widening afterwards. The strides describe a tightly packed plane,
                // matching the size assigned above.
                channel.user_data_type = channel.data_type;
                channel.user_pixel_stride = bytes;
                channel.user_line_stride = chunk.width * bytes;
                channel.decode_to_ptr = planes[k].data();
            }
        }
        exr_result_t result = exr_decoding_choose_default_routines(ctxt.get(), part, &decoder);
        if (result == EXR_ERR_SUCCESS) result = exr_decoding_run(ctxt.get(), part, &decoder);
        // Runs before the result is examined, so the pipeline's buffers are released on failure
        // too.
        exr_decoding_destroy(ctxt.get(), &decoder);
        if (result != EXR_ERR_SUCCESS) return read_failure(last_exr_message);

        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint8_t* plane = planes[k].data();
            std::vector<float> values;
            // Two bytes can only mean HALF, but FLOAT and UINT both take four, so the pixel type
            // has to tell those apart.
            if (sample_bytes[k] == 2) {
                values = samples_to_f32(HalfSamples{std::span(reinterpret_cast<const std::uint16_t*>(plane), chunk_pixels)});
            } else if (found[k]->pixel_type == EXR_PIXEL_FLOAT) {
                values = samples_to_f32(FloatSamples{std::span(reinterpret_cast<const float*>(plane), chunk_pixels)});
            } else {
                values = samples_to_f32(UintSamples{std::span(reinterpret_cast<const std::uint32_t*>(plane), chunk_pixels)});
            }
            if (values.size() != chunk_pixels) return mismatch();
            for (std::int64_t row = 0; row < chunk.height; ++row) {
                // Points at channel k of the row's first pixel. In an image 100 wide, row 2, x0 =
                // 64 and k = 1 give (2 x 100 + 64) x 3 + 1 = 793; the inner loop then steps by 3
                // to stay on that channel.
                float* out = image.data.data() + (static_cast<std::uint64_t>(y0 + row) * width + x0) * 3 + k;
                const float* in = values.data() + row * chunk.width;
                for (std::int64_t x = 0; x < chunk.width; ++x) out[x * 3] = in[x];
            }
        }
        return {};
    };

    exr_chunk_info_t chunk{};
    if (storage == EXR_STORAGE_SCANLINE) {
        std::int32_t lines = 0;
        if (exr_get_scanlines_per_chunk(ctxt.get(), part, &lines) != EXR_ERR_SUCCESS || lines <= 0)
            return read_failure(last_exr_message);
        // Chunks are asked for by file coordinate but stored by image row. With y from -8 to 27
        // and 16 lines per chunk, they start at -8, 8 and 24, which become rows 0, 16 and 32; the
        // last has only 4 rows. The 64-bit counter cannot overflow when max.y is near the int
        // limit.
        for (std::int64_t y = window.min.y; y <= window.max.y; y += lines) {
            if (exr_read_scanline_chunk_info(ctxt.get(), part, static_cast<int>(y), &chunk) != EXR_ERR_SUCCESS)
                return read_failure(last_exr_message);
            QV_TRY(decode(chunk, 0, std::int64_t{chunk.start_y} - window.min.y));
        }
    } else {
        std::int32_t tile_width = 0;
        std::int32_t tile_height = 0;
        if (exr_get_tile_sizes(ctxt.get(), part, 0, 0, &tile_width, &tile_height) != EXR_ERR_SUCCESS ||
            tile_width <= 0 || tile_height <= 0)
            return read_failure(last_exr_message);
        // Rounded up so that partial tiles at the right and bottom edges are counted: width 100
        // with 64-pixel tiles gives (100 + 63) / 64 = 2 columns.
        const std::int64_t columns = (width + tile_width - 1) / tile_width;
        const std::int64_t rows = (height + tile_height - 1) / tile_height;
        for (std::int64_t ty = 0; ty < rows; ++ty) {
            for (std::int64_t tx = 0; tx < columns; ++tx) {
                if (exr_read_tile_chunk_info(ctxt.get(), part, static_cast<int>(tx), static_cast<int>(ty), 0, 0,
                                             &chunk) != EXR_ERR_SUCCESS)
                    return read_failure(last_exr_message);
                // The offset comes from the tile's index at full tile size, so an edge tile starts
                // at a whole multiple, and `decode` refuses it if its reported width or height
                // reaches past the image.
                QV_TRY(decode(chunk, tx * tile_width, ty * tile_height));
            }
        }
    }

    return image;
}

}  // namespace qv::formats::files
