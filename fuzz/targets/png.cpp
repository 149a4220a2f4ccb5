// PNG through libpng: the whole-image decode from memory, the row reader
// and the 16-bit grey reader of height files.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/image/png_decode.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

namespace {

// A limit well under the library's, so that inputs stay fast to decode;
// the header checks are the same whatever the limit.
constexpr std::uint32_t kMaxDimension = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = qv::formats::image::decode_png(std::span(data, size), kMaxDimension);
    if (image) QV_FUZZ_CHECK(image->pixels.size() == std::size_t{image->width} * image->height * 4);

    const std::string& path = qv::fuzz::input_file().write(data, size);
    if (auto rows = qv::formats::image::open_png_rows(path, kMaxDimension)) {
        std::vector<std::uint8_t> row(std::size_t{(*rows)->width()} * 4);
        for (std::uint32_t y = 0; y < (*rows)->height(); ++y) {
            if (!(*rows)->read_row(row)) break;
        }
    }
    const auto grey = qv::formats::image::read_png_grey16_file(path, kMaxDimension);
    if (grey) QV_FUZZ_CHECK(grey->samples.size() == std::size_t{grey->width} * grey->height);
    return 0;
}
