/*
 * Puts the four-word header in front of key entries that are already laid out: twelve entry words
 * make three keys, so the header reads 1, 1, 0, 3.
 */
#include "geo/raster_write/geokey_directory.hpp"

namespace qv::geo::raster_write {

std::vector<std::uint16_t> geokey_directory(std::span<const std::uint16_t> entry_words) {
    const std::size_t keys = entry_words.size() / 4;
    std::vector<std::uint16_t> directory{1, 1, 0, static_cast<std::uint16_t>(keys > 0xFFFF ? 0xFFFF : keys)};
    directory.insert(directory.end(), entry_words.begin(), entry_words.end());
    return directory;
}

}  // namespace qv::geo::raster_write
