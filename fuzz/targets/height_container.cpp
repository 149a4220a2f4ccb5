// QVXZ height containers: header, page index, page headers, the rANS token
// layers and reconstruction of every page.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/height_codec/decode.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto dem = qv::formats::height_codec::decode::decode_dem(std::span(data, size));
    if (dem) QV_FUZZ_CHECK(dem->values.size() == std::size_t{dem->width} * dem->height);
    return 0;
}
