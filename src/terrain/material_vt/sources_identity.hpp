// The registered sources as bytes that change whenever what they would
// draw changes: a cached terrain frame keyed on them is never served after
// a source is replaced, added or cleared.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "terrain/material_vt/owner.hpp"

namespace qv::terrain::material_vt {

// Empty without sources, so frames that never used the virtual texture keep
// their identity. Otherwise a tag, the count, then per source in key order:
// material (u32), family length (u32) and bytes, width, height (u32), the
// fallback colour (4 x f32) and the content hash (32 bytes), little-endian.
std::vector<std::uint8_t> sources_identity(const std::map<SourceKey, VTSource>& sources);

}  // namespace qv::terrain::material_vt
