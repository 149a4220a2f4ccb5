// JPEG through libjpeg: baseline and progressive streams, read row by row.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/image/jpeg_decode.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

namespace {

constexpr std::uint32_t kMaxDimension = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = qv::fuzz::input_file().write(data, size);
    auto rows = qv::formats::image::open_jpeg_rows(path, kMaxDimension);
    if (!rows) return 0;
    QV_FUZZ_CHECK((*rows)->width() <= kMaxDimension && (*rows)->height() <= kMaxDimension);
    std::vector<std::uint8_t> row(std::size_t{(*rows)->width()} * 4);
    for (std::uint32_t y = 0; y < (*rows)->height(); ++y) {
        if (!(*rows)->read_row(row)) break;
    }
    return 0;
}
