// Which material families a frame's virtual-texture settings turn on, and
// whether every one of them has something to read from.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/params/vt_settings.hpp"

namespace qv::terrain::material_vt {

// The section's layers in their order; none when the section is off.
// Families must be "albedo", "normal" or "mask", each at most once.
Result<std::vector<terrain::params::TerrainVTLayerNative>> active_layers(
    const terrain::params::TerrainVTSettingsNative& section);

// Whether a source is registered for (material, family name).
using HasRegisteredSource = std::function<bool(std::uint32_t material, std::string_view family)>;

// With a store file bound every family is served; otherwise each active
// family needs a source for materials 0 .. min(count, 4) - 1 (material 0
// alone for a count of 0).
Result<void> validate_requested_sources(const terrain::params::TerrainVTSettingsNative& section,
                                        std::uint32_t material_count, bool store_bound,
                                        const HasRegisteredSource& has_source);

}  // namespace qv::terrain::material_vt
