// Radiance .hdr files: header, resolution line, flat and run-length
// encoded scanlines.
#include <cstddef>
#include <cstdint>

#include "formats/files/hdr_reader.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = qv::formats::files::load_hdr(qv::fuzz::input_file().write(data, size));
    if (image) QV_FUZZ_CHECK(image->data.size() == std::size_t{image->width} * image->height * 3);
    return 0;
}
