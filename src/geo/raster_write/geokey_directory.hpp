// The GeoKeyDirectory tag (34735) of GeoTIFF 1.0: a header of four words
// (version 1, revision 1.0, key count) and the key entries of four words
// each (KeyID, TIFFTagLocation, Count, Value_Offset).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::geo::raster_write {

// The header and the entry words as given: neither sorted nor checked. The
// key count is the words / 4, or 65535 when that does not fit.
std::vector<std::uint16_t> geokey_directory(std::span<const std::uint16_t> entry_words);

}  // namespace qv::geo::raster_write
