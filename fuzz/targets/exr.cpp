// OpenEXR environment maps: the first flat part's R, G and B channels,
// scanline or tiled, any compression the library reads.
#include <cstddef>
#include <cstdint>

#include "formats/files/exr_reader.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = qv::formats::files::load_exr(qv::fuzz::input_file().write(data, size));
    if (image) QV_FUZZ_CHECK(image->data.size() == std::size_t{image->width} * image->height * 3);
    return 0;
}
