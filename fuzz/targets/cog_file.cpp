// Cloud-optimised GeoTIFF files: the header and IFD chain (classic and
// BigTIFF, either byte order), the georeference, and the stored tiles of
// every level decoded through the height reader.
#include <cstddef>
#include <cstdint>

#include "geo/cog/cog_height_reader.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = qv::fuzz::input_file().write(data, size);
    // Small caches: each input is opened afresh.
    const qv::geo::cog::CogOpenOptions options{.cache_dir = std::nullopt, .cache_size_mb = 8, .cache_budget_mb = 8};
    auto reader = qv::geo::cog::CogHeightReader::open(path, options);
    if (!reader) return 0;
    for (const auto& ifd : (*reader)->header().ifds) {
        // The first and the last tile of each level: edge tiles differ.
        const std::uint32_t last_x = ifd.tiles_across ? ifd.tiles_across - 1 : 0;
        const std::uint32_t last_y = ifd.tiles_down ? ifd.tiles_down - 1 : 0;
        for (const auto [x, y] : {std::pair{0u, 0u}, std::pair{last_x, last_y}}) {
            const auto tile = (*reader)->read_physical_tile(ifd, x, y);
            if (tile) QV_FUZZ_CHECK(tile->size() == std::size_t{ifd.tile_width} * ifd.tile_height);
        }
    }
    return 0;
}
