// The CRS fields of a vector source's metadata record, the only part of it
// CRS resolution reads: the CRS as the source recorded it, unchecked (files
// may hold anything).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace qv::geo::vector_crs {

struct VectorCrsFields {
    std::optional<std::string> crs_wkt;
    // Entries "name" and "code" when complete; a source may record either
    // alone, or neither.
    std::optional<std::map<std::string, std::string>> crs_authority;
};

}  // namespace qv::geo::vector_crs
