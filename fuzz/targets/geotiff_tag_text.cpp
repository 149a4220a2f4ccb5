// The texts of the GeoTIFF ASCII tags, as any bytes: GDAL_NODATA, the
// engine's per-band nodata, WKT and IAU citations in GeoAsciiParams, and a
// GeoAsciiParams range cut at the offset and count the first four bytes give.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "geo/tiff_metadata/tag_texts.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::geo::tiff_metadata;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_nodata_string(text);
    (void)parse_decimal(text);
    for (std::uint16_t bands : {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{65535}}) {
        auto per_band = parse_quarvex_nodata(text, bands);
        if (per_band && *per_band) QV_FUZZ_CHECK((*per_band)->size() == bands);
    }
    (void)validated_wkt_from_ascii(text);
    (void)iau_authority_from_ascii(text);
    if (size >= 4) {
        const auto offset = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
        const auto count = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
        const std::span<const std::uint8_t> value(data + 4, size - 4);
        const auto piece = extract_ascii_range(value, offset, count);
        if (piece) QV_FUZZ_CHECK(std::size_t{offset} + count <= value.size());
    }
    return 0;
}
